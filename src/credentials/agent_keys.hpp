#pragma once
// The agent dialog's key list and its two changes to the system agent ($SSH_AUTH_SOCK).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "credentials/records.hpp"

namespace bq::bridge {
struct EventSink;
}
namespace bq::connection_backend {
class PromptBroker;
}

namespace bq::credentials {

// Private key files under ~/.ssh and those the config's IdentityFile lines name, each with the hosts
// using it, merged by fingerprint with the system agent's keys (keys only the agent holds come last,
// without a path). Without a reachable agent, nothing is marked added.
[[nodiscard]] std::expected<std::vector<AgentKey>, std::string> list_ssh_agent_keys();

// Loads the key file and adds it to the system agent. An encrypted key's pass phrase is asked through
// the credential dialog (up to three tries); the pass phrase never leaves this process. Blocks until
// answered: never call it on the event-loop thread, which delivers the answer.
[[nodiscard]] std::expected<void, std::string> add_ssh_agent_key(const std::filesystem::path& key_path,
                                                                 bridge::EventSink& events,
                                                                 connection_backend::PromptBroker& broker);

// Removes the key file's public key from the system agent.
[[nodiscard]] std::expected<void, std::string> remove_ssh_agent_key(const std::filesystem::path& key_path);

}  // namespace bq::credentials
