#pragma once
// Pending host-key and credential prompts of built-in SSH connections.
namespace bq::connection_backend {
struct PromptBroker {};
}  // namespace bq::connection_backend
