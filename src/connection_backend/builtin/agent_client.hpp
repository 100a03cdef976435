#pragma once
// Our client of the user's SSH agent ($SSH_AUTH_SOCK): list identities, pass requests through.
#include <expected>
#include <string>
#include <vector>

#include "connection_backend/builtin/ssh_wire.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

struct AgentIdentity {
  Bytes blob;  // the public key (or certificate) blob
  std::string comment;
  // "…-cert-v01@openssh.com" blobs: never offered for authentication.
  bool is_certificate() const;
};

class AgentClient {
public:
  explicit AgentClient(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  // One request and its answer, both without their length prefix.
  [[nodiscard]] std::expected<Bytes, std::string> request(ByteView message);
  [[nodiscard]] std::expected<std::vector<AgentIdentity>, std::string> list_identities();
  // The connection itself, for a relay that passes a forwarded agent channel through.
  platform::UniqueFd release() { return std::move(fd_); }

private:
  platform::UniqueFd fd_;
};

// Connects to the agent named by $SSH_AUTH_SOCK within 3 seconds.
[[nodiscard]] std::expected<AgentClient, SshError> connect_local_agent();

}  // namespace bq::connection_backend
