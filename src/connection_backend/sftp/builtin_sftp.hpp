#pragma once
// The built-in SFTP sessions and transfer cancel flags, by pane id.
namespace bq::connection_backend {
struct BuiltinSftp {};
}  // namespace bq::connection_backend
