#pragma once
// Adding a private key to an SSH agent and removing one from it: the two requests, and the calls that
// send them through our agent client.
#include <expected>
#include <string>
#include <string_view>

#include "connection_backend/builtin/agent_client.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// SSH2_AGENTC_ADD_IDENTITY with the key's private fields in the agent's form; wiped when it dies.
[[nodiscard]] std::expected<WipedBytes, std::string> add_identity_request(const PrivateKey& key, std::string_view comment);
// SSH2_AGENTC_REMOVE_IDENTITY of one public key.
Bytes remove_identity_request(ByteView public_blob);

// Sends the request and checks that the agent answered SSH_AGENT_SUCCESS.
[[nodiscard]] std::expected<void, std::string> add_agent_identity(AgentClient& agent, const PrivateKey& key,
                                                                  std::string_view comment);
[[nodiscard]] std::expected<void, std::string> remove_agent_identity(AgentClient& agent, ByteView public_blob);

}  // namespace bq::connection_backend
