#pragma once
// The running built-in SSH terminal sessions, by pane id.
namespace bq::connection_backend {
struct BuiltinTerminals {};
}  // namespace bq::connection_backend
