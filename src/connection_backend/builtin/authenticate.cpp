#include "connection_backend/builtin/authenticate.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"
#include "connection_backend/builtin/public_key_auth.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

constexpr int kPasswordAttempts = 3;

bool same_method(std::string_view entry, std::string_view method) {
  return entry.size() == method.size() &&
         std::equal(entry.begin(), entry.end(), method.begin(), [](char a, char b) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

bool listed(const ResolvedSshHost& hop, std::string_view method) {
  return std::any_of(hop.preferred_authentications.begin(), hop.preferred_authentications.end(),
                     [&](const std::string& entry) { return same_method(entry, method); });
}

bool regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Authenticator {
public:
  explicit Authenticator(const AuthRequest& r) : r_(r) {}

  std::expected<void, SshError> run();

private:
  void log(std::string_view text) const { base::diag("builtin-ssh", fmt::format("pane {}: {}", r_.pane_id, text)); }
  void log_error(std::string_view stage, const SshError& e) const {
    log(fmt::format("{} error kind={} message={} detail={}", stage, debug_name(e.kind), e.message, debug_detail(e.detail)));
  }
  std::expected<Secret, SshError> ask(BuiltinAuthPromptKind kind, std::string message, bool can_save) const {
    BuiltinAuthPrompt prompt{0, r_.session_id, r_.pane_id, r_.hop.host, r_.hop.user, r_.hop.port, kind,
                             std::move(message), can_save};
    return request_builtin_auth_prompt(r_.events, r_.broker, std::move(prompt), r_.stop);
  }
  bool stopped() const { return r_.stop.stop_requested(); }

  bool agent_step();
  std::expected<bool, SshError> key_file_step();
  std::expected<bool, SshError> password_step();
  std::expected<void, SshError> keyboard_interactive_step();

  const AuthRequest& r_;
};

bool Authenticator::agent_step() {
  auto outcome = builtin_auth_agent(r_.worker, r_.stop);
  if (outcome && *outcome) {
    log("SSH agent authentication accepted");
    return true;
  }
  if (outcome) log("SSH agent keys were rejected");
  else log(fmt::format("SSH agent unavailable or authentication failed: {}", debug_detail(outcome.error().detail)));
  return false;
}

std::expected<bool, SshError> Authenticator::key_file_step() {
  for (const auto& path : r_.hop.identity_files) {
    if (stopped()) return std::unexpected(attempt_stopped());
    const auto shown = path.string();
    if (!regular_file(path)) {
      log(fmt::format("skipping unavailable identity file {}", shown));
      continue;
    }
    log(fmt::format("trying public key {} without passphrase", shown));
    auto first = builtin_auth_public_key(r_.worker, path, std::nullopt, r_.stop);
    if (stopped()) return std::unexpected(attempt_stopped());
    if (first) {
      log(*first ? fmt::format("public key authentication accepted {}", shown) : fmt::format("public key rejected {}", shown));
      if (*first) return true;
      continue;
    }
    log_error("private key load/authentication without passphrase", first.error());
    log(fmt::format("requesting passphrase for {}", shown));
    auto passphrase = ask(BuiltinAuthPromptKind::PrivateKeyPassphrase, base::text(base::Msg::KeyPassphrase, shown), false);
    if (!passphrase) return std::unexpected(passphrase.error());
    auto second = builtin_auth_public_key(r_.worker, path, passphrase->view(), r_.stop);
    if (stopped()) return std::unexpected(attempt_stopped());
    if (second) {
      log(*second ? fmt::format("public key authentication accepted with passphrase {}", shown)
                  : fmt::format("public key rejected after passphrase {}", shown));
      if (*second) return true;
      continue;
    }
    log_error("private key load/authentication with passphrase", second.error());
  }
  return false;
}

std::expected<bool, SshError> Authenticator::password_step() {
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    log(fmt::format("requesting password attempt={}/{}", attempt, kPasswordAttempts));
    // After a refused answer the question says so, and which try this is.
    auto password = ask(BuiltinAuthPromptKind::Password,
                        attempt == 1 ? base::text(base::Msg::Password)
                                     : base::text(base::Msg::WrongPassword, attempt, kPasswordAttempts),
                        true);
    if (!password) return std::unexpected(password.error());
    auto outcome = r_.worker.call(
        [&](ssh_session session) -> std::expected<bool, std::string> {
          const int rc = ssh_userauth_password(session, nullptr, password->view().data());
          if (rc == SSH_AUTH_SUCCESS) return true;
          if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return false;
          return std::unexpected(libssh_error_text(session));
        },
        r_.stop);
    if (!outcome) return std::unexpected(attempt_stopped());
    if (!*outcome) {
      auto error = SshError::make(SshErrorKind::Authentication, base::text(base::Msg::PasswordAuthFailed), outcome->error());
      log_error("password authentication", error);
      return std::unexpected(error);
    }
    if (**outcome) {
      log("password authentication accepted");
      return true;
    }
    log(fmt::format("password authentication rejected attempt={}/{}", attempt, kPasswordAttempts));
  }
  return false;
}

// One server answer of keyboard-interactive: its status, and for an information request its texts.
struct KbdintRound {
  int status = SSH_AUTH_ERROR;
  std::string error;
  std::string name, instruction;
  std::vector<std::pair<std::string, bool>> prompts;  // text, echo
};

KbdintRound read_round(ssh_session session, int status) {
  KbdintRound round{status};
  if (status == SSH_AUTH_ERROR) round.error = libssh_error_text(session);
  if (status != SSH_AUTH_INFO) return round;
  auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  round.name = text(ssh_userauth_kbdint_getname(session));
  round.instruction = text(ssh_userauth_kbdint_getinstruction(session));
  const int count = ssh_userauth_kbdint_getnprompts(session);
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    round.prompts.emplace_back(text(ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo)), echo != 0);
  }
  return round;
}

std::expected<void, SshError> Authenticator::keyboard_interactive_step() {
  log("starting keyboard-interactive authentication");
  auto round = r_.worker.call([](ssh_session s) { return read_round(s, ssh_userauth_kbdint(s, nullptr, nullptr)); }, r_.stop);
  if (!round) return std::unexpected(attempt_stopped());
  if (round->status == SSH_AUTH_ERROR) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::KbdintStartFailed), round->error));
  }
  while (round->status == SSH_AUTH_INFO) {
    log(fmt::format("keyboard-interactive prompts={}", round->prompts.size()));
    std::vector<Secret> answers;
    for (const auto& [text, echo] : round->prompts) {
      std::vector<std::string_view> parts;
      for (const std::string_view part : {std::string_view(round->name), std::string_view(round->instruction), std::string_view(text)}) {
        if (!part.empty()) parts.push_back(part);
      }
      auto answer = ask(BuiltinAuthPromptKind::KeyboardInteractive, fmt::format("{}", fmt::join(parts, "\n")), !echo);
      if (!answer) return std::unexpected(answer.error());
      answers.push_back(std::move(*answer));
    }
    round = r_.worker.call(
        [&](ssh_session s) {
          for (std::size_t i = 0; i < answers.size(); ++i) {
            if (ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].view().data()) < 0) {
              return KbdintRound{SSH_AUTH_ERROR, libssh_error_text(s)};
            }
          }
          return read_round(s, ssh_userauth_kbdint(s, nullptr, nullptr));
        },
        r_.stop);
    if (!round) return std::unexpected(attempt_stopped());
    if (round->status == SSH_AUTH_ERROR) {
      return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::KbdintAnswerFailed), round->error));
    }
  }
  if (round->status == SSH_AUTH_SUCCESS) {
    log("keyboard-interactive authentication accepted");
    return {};
  }
  log("keyboard-interactive authentication rejected");
  return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::AuthFailed)));
}

std::expected<void, SshError> Authenticator::run() {
  auto gate = auth_method_gate(r_.hop);
  if (r_.public_key_only) gate.password = gate.keyboard_interactive = false;
  log(fmt::format("authentication started user={} key_candidates={}", r_.hop.user, r_.hop.identity_files.size()));
  if (gate.publickey && !r_.hop.identities_only && !r_.skip_local_agent) {
    if (agent_step()) return {};
  }
  if (stopped()) return std::unexpected(attempt_stopped());
  if (gate.publickey) {
    auto accepted = key_file_step();
    if (!accepted) return std::unexpected(accepted.error());
    if (*accepted) return {};
  }
  if (gate.password) {
    auto accepted = password_step();
    if (!accepted) return std::unexpected(accepted.error());
    if (*accepted) return {};
  }
  if (gate.keyboard_interactive) return keyboard_interactive_step();
  return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::NoAuthMethodSucceeded)));
}

}  // namespace

AuthMethodGate auth_method_gate(const ResolvedSshHost& hop) {
  return AuthMethodGate{
      .publickey = hop.pubkey_authentication && listed(hop, "publickey"),
      .password = hop.password_authentication && listed(hop, "password"),
      .keyboard_interactive = hop.kbd_interactive_authentication && listed(hop, "keyboard-interactive"),
  };
}

std::expected<void, SshError> builtin_authenticate(const AuthRequest& request) { return Authenticator(request).run(); }

}  // namespace bq::connection_backend
