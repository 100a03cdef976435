/*
 * Decides whether a server's key is accepted for one hop and records a newly accepted one.
 * host_key_check_for turns a resolved hop into the inputs, verify_server_key looks the key up and
 * builds its description, and confirm_host_key maps status and mode to accept, refuse or ask. Only
 * an unknown key under Ask reaches ask_user, which blocks its caller until the wait ends. The
 * append to known_hosts comes last, so a refused or unanswered key is not written.
 */
#include "connection_backend/builtin/host_key_check.hpp"

#include <array>

#include <fmt/format.h>

#include "bridge/sinks.hpp"
#include "connection_backend/builtin/key_material.hpp"
#include "connection_backend/builtin/known_hosts.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "base/diag.hpp"
#include "base/messages.hpp"
#include "json/api.hpp"

namespace bq::connection_backend {

namespace {

// Indexed by the numeric value of HostKeyStatus, so the order has to follow that enum; a value
// past the end makes at() throw instead of reading outside the array.
constexpr std::array<std::string_view, 3> kStatusNames{"Match", "Unknown", "Changed"};

using base::Msg;
using base::text;

SshError refusal(SshErrorKind kind, std::string message, std::string detail) {
  return SshError::make(kind, std::move(message), std::move(detail));
}

// One word for a POSIX shell, whatever the text holds.
std::string shell_word(std::string_view text) {
  std::string out = "'";
  // Single quotes keep everything literal except a single quote, so each of those closes the word,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::expected<HostKeyDecision, SshError> ask_user(const HostKeyInfo& info, std::uint8_t pane_id,
                                                  const HostKeyPromptContext& prompt) {
  const auto id = prompt.broker.take_request_id();
  // Registered before the event goes out, so that an answer arriving at once already has its
  // receiver.
  auto receiver = prompt.broker.register_host_key_prompt(id, prompt.session_id);
  try {
    prompt.events.emit("builtin-host-key-prompt",
                       json::to_json(BuiltinHostKeyPrompt{id, pane_id, info, prompt.alias, prompt.hop}));
  } catch (const std::exception& e) {
    // Nobody will wait on this id after the return, so the registration is taken back first.
    prompt.broker.withdraw_prompt(id);
    return std::unexpected(SshError::make(SshErrorKind::Internal, text(Msg::HostKeyPromptFailed), e.what()));
  }
  auto [answer, end] = receiver.wait(prompt.stop, prompt.deadline);
  if (answer) {
    if (*answer) return HostKeyDecision{};
    return std::unexpected(SshError::make(SshErrorKind::HostKeyRejected, text(Msg::HostKeyRejected)));
  }
  // A wait without an answer withdraws its prompt unless it ended as Lost. Only a timeout is
  // reported as a Connection error; the other ends, Lost included, become Cancelled.
  if (end != WaitEnd::Lost) prompt.broker.withdraw_prompt(id);
  if (end == WaitEnd::TimedOut) {
    return std::unexpected(SshError::make(SshErrorKind::Connection, text(Msg::ConnectionTimedOut)));
  }
  return std::unexpected(SshError::make(SshErrorKind::Cancelled, text(Msg::HostKeyCheckInterrupted)));
}

}  // namespace

std::expected<HostKeyDecision, SshError> confirm_host_key(const HostKeyInfo& info, std::uint8_t pane_id,
                                                          StrictHostKeyChecking mode,
                                                          const HostKeyPromptContext& prompt,
                                                          const RecordedKeyLine* changed_from) {
  base::diag("builtin-ssh", fmt::format("pane {}: host key status={} algorithm={} fingerprint={}", pane_id,
                                       kStatusNames.at(static_cast<std::size_t>(info.status)), info.algorithm,
                                       info.fingerprint));
  for (const auto& other : info.other_known_keys) {
    base::diag("builtin-ssh", fmt::format("pane {}: a key of another type is known for this host: {} {} ({}:{})", pane_id,
                                         other.algorithm, other.fingerprint, other.file, other.line));
  }
  using Mode = StrictHostKeyChecking;
  switch (info.status) {
    case HostKeyStatus::Match: return HostKeyDecision{};
    case HostKeyStatus::Changed:
      if (mode != Mode::No) {
        return std::unexpected(refusal(SshErrorKind::HostKeyChanged, text(Msg::HostKeyChanged),
                                       changed_from ? changed_host_key_explanation(info, *changed_from) : info.fingerprint));
      }
      base::diag("builtin-ssh", fmt::format("pane {}: changed host key accepted under StrictHostKeyChecking no: "
                                           "public-key authentication only, no agent or port forwarding",
                                           pane_id));
      // The flag is how the caller learns of the exception: nothing in this function applies the
      // restrictions named in the log line.
      return HostKeyDecision{.changed_key_accepted = true};
    case HostKeyStatus::Unknown:
      if (mode == Mode::Yes) {
        return std::unexpected(refusal(SshErrorKind::HostKeyUnknown, text(Msg::HostKeyUnknown), info.fingerprint));
      }
      if (mode == Mode::Ask) return ask_user(info, pane_id, prompt);
      // Reached by each mode other than Yes and Ask: the key is accepted without a question, and
      // verify_server_key then records it.
      return HostKeyDecision{};
  }
  // A status that matches no case is refused, not accepted.
  return std::unexpected(SshError::make(SshErrorKind::Internal, "unknown host key status"));
}

std::string changed_host_key_explanation(const HostKeyInfo& info, const RecordedKeyLine& old_key) {
  // The user pastes this command as it stands, so both arguments are quoted: a path may hold
  // spaces, and a pattern may hold characters the shell would expand.
  const auto remove = fmt::format("ssh-keygen -f {} -R {}", shell_word(old_key.file.string()),
                                  shell_word(known_hosts_pattern(info.host, info.port)));
  return text(Msg::HostKeyChangedExplained, fmt::format("{}:{}", info.host, info.port), old_key.fingerprint,
              old_key.file.string(), old_key.line, info.fingerprint, remove);
}

HostKeyCheck host_key_check_for(const ResolvedSshHost& hop, const std::filesystem::path& default_known_hosts,
                                std::uint8_t pane_id) {
  HostKeyCheck check{hop.host, hop.port, hop.user_known_hosts_files, hop.strict_host_key_checking, pane_id};
  // Keeps the list from being empty, which verify_server_key relies on when it takes front() as
  // the file for new keys.
  if (check.known_hosts_files.empty()) check.known_hosts_files.push_back(default_known_hosts);
  return check;
}

std::expected<HostKeyDecision, SshError> verify_server_key(const HostKeyCheck& check, ssh_key server_key,
                                                           const HostKeyPromptContext& prompt,
                                                           std::span<const KnownHostKey> recorded) {
  RecordedKeyLine changed_from;
  const auto status = check_known_hosts(check.host, check.port, server_key, check.known_hosts_files, &changed_from);
  if (!status) return std::unexpected(status.error());
  auto blob = ssh_key_blob(server_key);
  if (!blob) return std::unexpected(SshError::make(SshErrorKind::Internal, text(Msg::KnownHostsCheckFailed), blob.error()));
  HostKeyInfo info{check.host, check.port, ssh_key_algorithm_name(server_key), sha256_fingerprint(*blob), *status, {}};
  // Under No an unknown key is neither asked about nor refused, so there is nothing to explain and
  // the authority lookup is skipped.
  if (*status == HostKeyStatus::Unknown && check.mode != StrictHostKeyChecking::No) {
    if (const auto authority = trusted_cert_authority(check.host, check.port, check.known_hosts_files)) {
      const auto host = fmt::format("{}:{}", check.host, check.port);
      base::diag("builtin-ssh", fmt::format("pane {}: known_hosts trusts a certificate authority {} for {} ({}:{}); "
                                           "host certificates are not verified by the built-in client",
                                           check.pane_id, authority->fingerprint, host, authority->file.string(),
                                           authority->line));
      // confirm_host_key would refuse under Yes as well; returning here puts the certificate
      // reason in place of the plain unknown-key message, and skips that function's status log.
      if (check.mode == StrictHostKeyChecking::Yes) {
        return std::unexpected(refusal(SshErrorKind::HostKeyUnknown,
                                       text(Msg::HostCertificateUnverified, host, authority->file.string(), authority->line),
                                       info.fingerprint));
      }
      // Sent before confirm_host_key, so under Ask the reason precedes the question. The callback
      // is tested because calling an empty std::function throws.
      if (prompt.notice) prompt.notice(text(Msg::HostCertificateAsked, host));
    }
  }
  if (*status == HostKeyStatus::Unknown) {
    // Known keys, none of the server's type: the server offered no type we know for the host.
    for (const auto& key : recorded) {
      info.other_known_keys.push_back({key.algorithm, key.fingerprint, key.file.string(), key.line});
    }
  }
  auto decision = confirm_host_key(info, check.pane_id, check.mode, prompt,
                                   changed_from.line != 0 ? &changed_from : nullptr);
  if (!decision) return decision;
  // A matching key needs no new line, and an accepted changed key is not appended, so its old
  // record stays. A failed append turns the acceptance into an error.
  if (*status == HostKeyStatus::Unknown) {
    auto appended = append_known_host(check.host, check.port, server_key, check.known_hosts_files.front());
    if (!appended) {
      return std::unexpected(SshError::make(SshErrorKind::Internal, text(Msg::KnownHostsSaveFailed), appended.error()));
    }
  }
  return decision;
}

}  // namespace bq::connection_backend
