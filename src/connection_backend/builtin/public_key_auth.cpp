#include "connection_backend/builtin/public_key_auth.hpp"

#include <algorithm>

#include "connection_backend/builtin/agent_client.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/builtin/server_ended_login.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "connection_backend/builtin/single_key_agent.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

// The attempt's end, or the library's error text.
std::expected<AuthEnd, std::string> auth_outcome(int rc, ssh_session session) {
  if (auto end = auth_end(rc)) return *end;
  return std::unexpected(libssh_error_text(session));
}

// What an attempt on the worker came to: its end; the stop (or the deadline); or, under `failed`,
// the reason of a job that failed or the library's error text.
AuthAttempt attempt_end(const std::expected<std::expected<AuthEnd, std::string>, CallCut>& outcome, base::Msg failed) {
  if (!outcome && !outcome.error().job_failed()) return std::unexpected(attempt_stopped());
  if (!outcome || !*outcome) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(failed),
                                          outcome ? outcome->error() : outcome.error().reason));
  }
  return **outcome;
}

}  // namespace

std::optional<AuthEnd> auth_end(int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS: return AuthEnd::Accepted;
    case SSH_AUTH_PARTIAL: return AuthEnd::Partial;
    case SSH_AUTH_DENIED: return AuthEnd::Rejected;
    default: return std::nullopt;
  }
}

SshError attempt_stopped() { return SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::ConnectionInterrupted)); }

SshError timed_out() { return SshError::make(SshErrorKind::Connection, base::text(base::Msg::ConnectionTimedOut)); }

AuthAttempt builtin_auth_agent(HopWorker& hop, std::span<const Bytes> first, std::stop_token stop, LoginDeadline deadline) {
  auto agent = connect_local_agent();
  if (!agent) return std::unexpected(agent.error());
  auto identities = agent->list_identities();
  if (!identities) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::AgentListFailed), identities.error()));
  }
  SingleKeyAgent relay(std::move(*agent));
  const int libssh_end = relay.release_client_end();
  const auto handed = hop.call([&](ssh_session session) { return ssh_set_agent_socket(session, libssh_end); }, stop, deadline);
  if (!handed && !handed.error().job_failed()) return std::unexpected(attempt_stopped());
  if (!handed || *handed != SSH_OK) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::AgentAuthFailed),
                                          handed ? "cannot use the agent socket" : handed.error().reason));
  }
  std::stable_partition(identities->begin(), identities->end(), [&](const AgentIdentity& identity) {
    return std::find(first.begin(), first.end(), identity.blob) != first.end();
  });
  for (const auto& identity : *identities) {
    if (identity.is_certificate()) continue;
    relay.offer(identity);
    auto end = attempt_end(
        hop.call([](ssh_session session) { return auth_outcome(answered(session, [&] { return ssh_userauth_agent(session, nullptr); }), session); }, stop,
                 deadline),
        base::Msg::AgentAuthFailed);
    if (!end || *end != AuthEnd::Rejected) return end;
  }
  return AuthEnd::Rejected;
}

AuthAttempt builtin_auth_public_key(HopWorker& hop, const std::filesystem::path& key_file,
                                    std::optional<std::string_view> passphrase, std::stop_token stop,
                                    LoginDeadline deadline) {
  auto key = load_private_key(key_file, passphrase);
  if (!key) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::PrivateKeyLoadFailed), key.error()));
  auto libssh_key = to_libssh_key(*key);
  if (!libssh_key) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::PrivateKeyLoadFailed), libssh_key.error()));
  return attempt_end(
      hop.call(
          [&](ssh_session session) { return auth_outcome(answered(session, [&] { return ssh_userauth_publickey(session, nullptr, libssh_key->get()); }),
                                session); },
          stop, deadline),
      base::Msg::PublicKeyAuthFailed);
}

}  // namespace bq::connection_backend
