/*
 * Keeps a list of shared private keys behind a mutex, without duplicates, and fills it from key
 * files. Readers work on a copy of the list, so they hold no lock while using the keys.
 */
#include "connection_backend/builtin/agent_keys.hpp"
#include "base/messages.hpp"

#include <algorithm>

namespace bq::connection_backend {

bool AgentKeys::add(std::shared_ptr<const PrivateKey> key) {
  std::lock_guard lock(mutex_);
  // Search and insertion share one lock, otherwise two threads could both add the same key.
  const bool known = std::any_of(keys_.begin(), keys_.end(), [&](const auto& k) { return k->same_public_key(*key); });
  if (!known) keys_.push_back(std::move(key));
  return !known;
}

std::vector<std::shared_ptr<const PrivateKey>> AgentKeys::snapshot() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::expected<void, SshError> load_agent_identity(AgentKeys& agent, const std::filesystem::path& path,
                                                  std::optional<std::string_view> passphrase) {
  auto key = load_private_key(path, passphrase);
  if (!key) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::PrivateKeyLoadFailed), key.error()));
  agent.add(std::make_shared<const PrivateKey>(std::move(*key)));
  return {};
}

}  // namespace bq::connection_backend
