#pragma once
// The two public-key attempts of authentication: every plain key of the user's agent, or one key file.
// The RSA signature hash follows the server's "server-sig-algs": rsa-sha2-512, else rsa-sha2-256, else
// ssh-rsa. libssh 0.10 applies this rule when it signs, with what it knows of the server's extensions
// at that moment: these attempts come after the "none" request (authenticate.cpp), whose answer
// follows the server's extension message, so the rule sees the server's list.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "connection_backend/builtin/hop_worker.hpp"
#include "connection_backend/builtin/ssh_wire.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// How one attempt ended: accepted, accepted as one step of several (the server wants another
// method too), or rejected.
enum class AuthEnd { Accepted, Partial, Rejected };
// The end of the attempt, or an error of kind authentication.
using AuthAttempt = std::expected<AuthEnd, SshError>;
// What a libssh userauth return code means; nothing for SSH_AUTH_ERROR (and SSH_AUTH_AGAIN).
std::optional<AuthEnd> auth_end(int rc);

// The login user is the hop's, already set on the session. Each server exchange ends at `deadline`
// (the hop's ConnectTimeout) as if stopped.
using LoginDeadline = std::optional<std::chrono::steady_clock::time_point>;
// The agent's keys that `first` names (the public keys of the hop's IdentityFiles) are offered before
// the others, each group in the agent's order, as ssh offers them: a server that counts the tries
// (MaxAuthTries) sees the key meant for it first.
[[nodiscard]] AuthAttempt builtin_auth_agent(HopWorker& hop, std::span<const Bytes> first, std::stop_token stop,
                                             LoginDeadline deadline = {});
[[nodiscard]] AuthAttempt builtin_auth_public_key(HopWorker& hop, const std::filesystem::path& key_file,
                                                  std::optional<std::string_view> passphrase, std::stop_token stop,
                                                  LoginDeadline deadline = {});

// What a stopped attempt (the pane closed) ends with.
SshError attempt_stopped();
// What an attempt past the hop's ConnectTimeout ends with.
SshError timed_out();

}  // namespace bq::connection_backend
