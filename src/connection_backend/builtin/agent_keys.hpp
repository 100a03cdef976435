#pragma once
// The keys of one session's in-process agent: shared with the agent's stream servers, which list and
// sign with them while the session may still add more.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

class AgentKeys {
public:
  // False when an equal public key (same blob and comment) is already there.
  bool add(std::shared_ptr<const PrivateKey> key);
  std::vector<std::shared_ptr<const PrivateKey>> snapshot() const;

private:
  mutable std::mutex mutex_;  // guards keys_ only
  std::vector<std::shared_ptr<const PrivateKey>> keys_;
};

// Loads one key file into the agent; a key it already has is not added twice.
[[nodiscard]] std::expected<void, SshError> load_agent_identity(AgentKeys& agent, const std::filesystem::path& path,
                                                                std::optional<std::string_view> passphrase);

}  // namespace bq::connection_backend
