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
  explicit Authenticator(const AuthRequest& r) : r_(r), deadline_(r.deadline) {}

  // The login's end; past the deadline, whatever cut it short, it timed out.
  std::expected<void, SshError> run() {
    auto done = run_steps();
    if (!done && passed()) return std::unexpected(timed_out());
    return done;
  }

private:
  void log(std::string_view text) const { base::diag("builtin-ssh", fmt::format("pane {}: {}", r_.pane_id, text)); }
  void log_error(std::string_view stage, const SshError& e) const {
    log(fmt::format("{} error kind={} message={} detail={}", stage, debug_name(e.kind), e.message, debug_detail(e.detail)));
  }
  std::expected<Secret, SshError> ask(BuiltinAuthPromptKind kind, std::string message, bool can_save) const {
    BuiltinAuthPrompt prompt{0, r_.session_id, r_.pane_id, r_.hop.host, r_.hop.user, r_.hop.port, kind,
                             std::move(message), can_save};
    const auto asked = std::chrono::steady_clock::now();
    auto answer = request_builtin_auth_prompt(r_.events, r_.broker, std::move(prompt), r_.stop);
    // The user's time to answer is theirs: only the server's part of the login counts.
    if (deadline_) *deadline_ += std::chrono::steady_clock::now() - asked;
    return answer;
  }
  // Runs `fn` on the hop's worker; nothing when the pane closed or the deadline passed first.
  template <class F>
  auto call(F fn) {
    return r_.worker.call(std::move(fn), r_.stop, deadline_);
  }
  bool stopped() const { return r_.stop.stop_requested() || passed(); }
  // A call without a result: cut short by the stop or the deadline, or a job that failed, whose
  // reason is kept under the step's own message.
  static SshError cut_short(const CallCut& cut, base::Msg step) {
    if (cut.job_failed()) return SshError::make(SshErrorKind::Authentication, base::text(step), cut.reason);
    return attempt_stopped();
  }
  bool passed() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }

  std::expected<void, SshError> run_steps();

  bool agent_step();
  std::expected<bool, SshError> key_file_step();
  std::expected<bool, SshError> password_step();
  std::expected<void, SshError> keyboard_interactive_step();

  const AuthRequest& r_;
  mutable std::optional<std::chrono::steady_clock::time_point> deadline_;
};

bool Authenticator::agent_step() {
  auto outcome = builtin_auth_agent(r_.worker, r_.stop, deadline_);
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
    auto first = builtin_auth_public_key(r_.worker, path, std::nullopt, r_.stop, deadline_);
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
    auto second = builtin_auth_public_key(r_.worker, path, passphrase->view(), r_.stop, deadline_);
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
    auto outcome = call([&](ssh_session session) -> std::expected<bool, std::string> {
      const int rc = ssh_userauth_password(session, nullptr, password->view().data());
      if (rc == SSH_AUTH_SUCCESS) return true;
      if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return false;
      return std::unexpected(libssh_error_text(session));
    });
    if (!outcome) return std::unexpected(cut_short(outcome.error(), base::Msg::PasswordAuthFailed));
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
  bool refused = false;  // the round broke our bounds (the error says how)
};

KbdintRound read_round(ssh_session session, int status) {
  KbdintRound round{status};
  if (status == SSH_AUTH_ERROR) round.error = libssh_error_text(session);
  if (status != SSH_AUTH_INFO) return round;
  // A round too large to be a question for a person is refused, not shown: it would hold the login
  // (and the page) for as long as the server likes.
  const auto refuse = [&](std::string why) {
    round = KbdintRound{SSH_AUTH_ERROR, std::move(why)};
    round.refused = true;
    return round;
  };
  const int count = ssh_userauth_kbdint_getnprompts(session);
  if (count > kMaxKbdintQuestions) {
    return refuse(fmt::format("the server asked {} questions in one round; at most {} are answered", count, kMaxKbdintQuestions));
  }
  auto text = [](const char* t) { return std::string_view(t != nullptr ? t : ""); };
  std::vector<std::pair<std::string_view, bool>> questions;
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    questions.emplace_back(text(ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo)), echo != 0);
  }
  const auto name = text(ssh_userauth_kbdint_getname(session));
  const auto instruction = text(ssh_userauth_kbdint_getinstruction(session));
  std::size_t longest = std::max(name.size(), instruction.size());
  for (const auto& q : questions) longest = std::max(longest, q.first.size());
  if (longest > kMaxKbdintText) {
    return refuse(fmt::format("the server sent a prompt text of {} bytes; at most {} KiB is shown", longest, kMaxKbdintText / 1024));
  }
  round.name = name;
  round.instruction = instruction;
  for (const auto& [q, echo] : questions) round.prompts.emplace_back(q, echo);
  return round;
}

std::expected<void, SshError> Authenticator::keyboard_interactive_step() {
  log("starting keyboard-interactive authentication");
  auto round = call([](ssh_session s) { return read_round(s, ssh_userauth_kbdint(s, nullptr, nullptr)); });
  if (!round) return std::unexpected(cut_short(round.error(), base::Msg::KbdintStartFailed));
  if (round->refused) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::KbdintAnswerFailed), round->error));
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
    round = call([&](ssh_session s) {
      for (std::size_t i = 0; i < answers.size(); ++i) {
        if (ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].view().data()) < 0) {
          return KbdintRound{SSH_AUTH_ERROR, libssh_error_text(s)};
        }
      }
      return read_round(s, ssh_userauth_kbdint(s, nullptr, nullptr));
    });
    if (!round) return std::unexpected(cut_short(round.error(), base::Msg::KbdintAnswerFailed));
    if (round->refused) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::KbdintAnswerFailed), round->error));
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

std::expected<void, SshError> Authenticator::run_steps() {
  auto gate = auth_method_gate(r_.hop);
  if (r_.public_key_only) gate.password = gate.keyboard_interactive = false;
  log(fmt::format("authentication started user={} key_candidates={}", r_.hop.user, r_.hop.identity_files.size()));
  if (gate.publickey && !r_.hop.identities_only && !r_.skip_local_agent) {
    if (agent_step()) return {};
  }
  if (passed()) return std::unexpected(timed_out());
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
