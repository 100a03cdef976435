#include "connection_backend/builtin/authenticate.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"
#include "connection_backend/builtin/auth_methods.hpp"
#include "connection_backend/builtin/kbdint_round.hpp"
#include "connection_backend/builtin/key_file_probe.hpp"
#include "connection_backend/builtin/public_key_auth.hpp"
#include "connection_backend/builtin/server_ended_login.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

constexpr int kPasswordAttempts = 3;

// After this many partial successes the server is taken to be going round in circles.
constexpr int kMaxPartialSuccesses = 8;

// What stands at `path` (S_IFREG, S_IFDIR, …), links followed; 0 when nothing does.
mode_t file_type(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class Authenticator {
public:
  explicit Authenticator(const AuthRequest& r) : r_(r), deadline_(r.deadline) {}

  // The login's end; past the deadline, whatever cut it short, it timed out.
  std::expected<void, SshError> run() {
    (void)r_.worker.call([](ssh_session s) {
      use_login_waits(s, true);
      return 0;
    });
    auto done = run_steps();
    (void)r_.worker.call([](ssh_session s) {
      use_login_waits(s, false);
      return 0;
    });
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
                             std::move(message), can_save, r_.target_alias, r_.jump_host ? r_.hop.alias : std::string()};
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
  // The server has ended the connection (its disconnect, or a close): the login is over, and why.
  // Asked after a request failed, before anything else is tried or asked.
  std::optional<SshError> ended() const;
  // A key file that cannot be used, said once beside the login and kept for the final error.
  void pass_over(const std::string& why);
  // What the key file shows before its pass phrase is asked, read once per login.
  const KeyFileProbe& probe(std::size_t index);

  std::expected<void, SshError> run_steps();
  // The methods that can continue, as the server said last (libssh keeps its latest list).
  void refresh_allowed() {
    if (auto methods = call([](ssh_session s) { return ssh_userauth_list(s, nullptr); })) allowed_ = *methods;
  }
  bool allowed(AuthMethod m) const { return (allowed_ & method_bit(m)) != 0; }
  void tried(AuthMethod m) {
    if (std::find(tried_.begin(), tried_.end(), m) == tried_.end()) tried_.push_back(m);
  }
  // What a login that no method got through ends with: what was tried, what the server still allows,
  // and what made a method unusable.
  SshError denied() const;
  // A login cut short by a later method (its question cancelled, say) still says why a key file was
  // passed over: otherwise the pane names only the last step.
  SshError with_notes(SshError error) const;

  std::expected<AuthEnd, SshError> run_method(AuthMethod m);
  std::optional<AuthEnd> agent_step();
  std::expected<AuthEnd, SshError> key_file_step();
  // The server answered a key file's attempt (`how`: "" or "with passphrase ").
  void key_answered(AuthEnd end, const std::string& shown, std::string_view how);
  std::expected<AuthEnd, SshError> password_step();
  std::expected<AuthEnd, SshError> keyboard_interactive_step();

  const AuthRequest& r_;
  mutable std::optional<std::chrono::steady_clock::time_point> deadline_;
  int allowed_ = 0;
  std::vector<AuthMethod> tried_;
  // Each method's progress, kept across partial successes: the agent is asked once, each key file is
  // offered once; passwords and keyboard-interactive start over after a partial success.
  bool agent_done_ = false;
  std::size_t next_key_ = 0;
  bool password_done_ = false;
  bool kbdint_done_ = false;
  std::vector<std::string> notes_;  // why a key file was passed over, for the final message
  std::vector<std::optional<KeyFileProbe>> probes_;  // by IdentityFile index
};

std::optional<SshError> Authenticator::ended() const {
  if (stopped()) return std::nullopt;  // our own end of the connection, not the server's
  auto end = r_.worker.call([](ssh_session s) { return server_ended_login(s); });
  if (!end || !*end) return std::nullopt;
  const auto& words = (*end)->words;
  log(words ? fmt::format("the server ended the login: {}", *words) : "the server closed the connection during authentication");
  return login_end_error(**end);
}

void Authenticator::pass_over(const std::string& why) {
  log(fmt::format("skipping unusable identity file: {}", why));
  notes_.push_back(why);
  if (r_.notice) r_.notice(why);
}

const KeyFileProbe& Authenticator::probe(std::size_t index) {
  if (probes_.size() < r_.hop.identity_files.size()) probes_.resize(r_.hop.identity_files.size());
  auto& slot = probes_[index];
  if (!slot) slot = probe_key_file(r_.hop.identity_files[index]);
  return *slot;
}

SshError Authenticator::denied() const {
  std::vector<std::string_view> names;
  for (const AuthMethod m : tried_) names.push_back(method_name(m));
  const auto tried = names.empty() ? base::text(base::Msg::NoMethodTried) : fmt::format("{}", fmt::join(names, ", "));
  std::optional<std::string> detail;
  if (!notes_.empty()) detail = fmt::format("{}", fmt::join(notes_, "; "));
  return SshError::make(SshErrorKind::Authentication,
                        base::text(base::Msg::PermissionDenied, server_method_list(allowed_), tried), detail);
}

SshError Authenticator::with_notes(SshError error) const {
  if (notes_.empty()) return error;
  const auto notes = fmt::format("{}", fmt::join(notes_, "; "));
  error.detail = error.detail ? fmt::format("{}; {}", *error.detail, notes) : notes;
  return error;
}

std::optional<AuthEnd> Authenticator::agent_step() {
  agent_done_ = true;
  // The agent's keys that an IdentityFile names go first, as ssh offers them.
  std::vector<Bytes> named;
  for (std::size_t i = 0; i < r_.hop.identity_files.size(); ++i) {
    if (file_type(r_.hop.identity_files[i]) != S_IFREG) continue;
    if (const auto& blob = probe(i).public_blob) named.push_back(*blob);
  }
  auto outcome = builtin_auth_agent(r_.worker, named, r_.stop, deadline_);
  if (outcome && *outcome == AuthEnd::Accepted) log("SSH agent authentication accepted");
  else if (outcome && *outcome == AuthEnd::Partial) log("SSH agent key accepted with partial success");
  else if (outcome) log("SSH agent keys were rejected");
  else log(fmt::format("SSH agent unavailable or authentication failed: {}", debug_detail(outcome.error().detail)));
  if (outcome) return *outcome;
  return std::nullopt;
}

void Authenticator::key_answered(AuthEnd end, const std::string& shown, std::string_view how) {
  tried(AuthMethod::Publickey);
  refresh_allowed();
  if (end == AuthEnd::Accepted) log(fmt::format("public key authentication accepted {}{}", how, shown));
  else if (end == AuthEnd::Partial) log(fmt::format("public key accepted with partial success {}", shown));
  else log(fmt::format("public key rejected {}{}", how.empty() ? "" : "after passphrase ", shown));
}

std::expected<AuthEnd, SshError> Authenticator::key_file_step() {
  while (next_key_ < r_.hop.identity_files.size() && allowed(AuthMethod::Publickey)) {
    const auto index = next_key_++;
    const auto& path = r_.hop.identity_files[index];
    if (stopped()) return std::unexpected(attempt_stopped());
    const auto shown = path.string();
    // A directory in a key file's place is said (the probe below says it is no key), as ssh says it.
    if (const auto type = file_type(path); type != S_IFREG && type != S_IFDIR) {
      log(fmt::format("skipping unavailable identity file {}", shown));
      continue;
    }
    // A file that is no key, or a key of a type we never sign with, is said so at once: a pass phrase
    // would not help.
    const auto& looked = probe(index);
    if (looked.unusable) {
      pass_over(*looked.unusable);
      continue;
    }
    log(fmt::format("trying public key {} without passphrase", shown));
    auto first = builtin_auth_public_key(r_.worker, path, std::nullopt, r_.stop, deadline_);
    if (stopped()) return std::unexpected(attempt_stopped());
    if (first) {
      key_answered(*first, shown, "");
      if (*first != AuthEnd::Rejected) return *first;
      continue;
    }
    log_error("private key load/authentication without passphrase", first.error());
    if (auto end = ended()) return std::unexpected(*end);
    // Only a key that a pass phrase protects is worth the question; any other failure passes it over.
    if (!looked.encrypted) {
      const auto& e = first.error();
      pass_over(base::text(base::Msg::KeyFileSkipped, shown, e.detail ? fmt::format("{}: {}", e.message, *e.detail) : e.message));
      continue;
    }
    log(fmt::format("requesting passphrase for {}", shown));
    auto passphrase = ask(BuiltinAuthPromptKind::PrivateKeyPassphrase, base::text(base::Msg::KeyPassphrase, shown), false);
    if (!passphrase) return std::unexpected(passphrase.error());
    auto second = builtin_auth_public_key(r_.worker, path, passphrase->view(), r_.stop, deadline_);
    if (stopped()) return std::unexpected(attempt_stopped());
    if (second) {
      key_answered(*second, shown, "with passphrase ");
      if (*second != AuthEnd::Rejected) return *second;
      continue;
    }
    log_error("private key load/authentication with passphrase", second.error());
    if (auto end = ended()) return std::unexpected(*end);
  }
  return AuthEnd::Rejected;
}

std::expected<AuthEnd, SshError> Authenticator::password_step() {
  password_done_ = true;
  for (int attempt = 1; attempt <= kPasswordAttempts && allowed(AuthMethod::Password); ++attempt) {
    log(fmt::format("requesting password attempt={}/{}", attempt, kPasswordAttempts));
    // After a refused answer the question says so, and which try this is.
    auto password = ask(BuiltinAuthPromptKind::Password,
                        attempt == 1 ? base::text(base::Msg::Password)
                                     : base::text(base::Msg::WrongPassword, attempt, kPasswordAttempts),
                        true);
    if (!password) return std::unexpected(password.error());
    tried(AuthMethod::Password);
    auto outcome = call([&](ssh_session session) -> std::pair<std::expected<AuthEnd, std::string>, int> {
      const int rc = answered(session, [&] { return ssh_userauth_password(session, nullptr, password->view().data()); });
      if (auto end = auth_end(rc)) return {*end, ssh_userauth_list(session, nullptr)};
      return {std::unexpected(libssh_error_text(session)), 0};
    });
    if (!outcome) return std::unexpected(cut_short(outcome.error(), base::Msg::PasswordAuthFailed));
    if (!outcome->first) {
      auto error = SshError::make(SshErrorKind::Authentication, base::text(base::Msg::PasswordAuthFailed), outcome->first.error());
      log_error("password authentication", error);
      if (auto end = ended()) return std::unexpected(*end);
      return std::unexpected(error);
    }
    allowed_ = outcome->second;
    if (*outcome->first == AuthEnd::Accepted) {
      log("password authentication accepted");
      return AuthEnd::Accepted;
    }
    if (*outcome->first == AuthEnd::Partial) {
      log("password accepted with partial success");
      return AuthEnd::Partial;
    }
    log(fmt::format("password authentication rejected attempt={}/{}", attempt, kPasswordAttempts));
  }
  return AuthEnd::Rejected;
}

std::expected<AuthEnd, SshError> Authenticator::keyboard_interactive_step() {
  kbdint_done_ = true;
  log("starting keyboard-interactive authentication");
  tried(AuthMethod::KeyboardInteractive);
  const auto failed = [&](const KbdintRound& round, base::Msg message) {
    if (auto end = ended()) return std::unexpected(*end);
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(message), round.error));
  };
  auto round = call([](ssh_session s) { return read_round(s, answered(s, [&] { return ssh_userauth_kbdint(s, nullptr, nullptr); })); });
  if (!round) return std::unexpected(cut_short(round.error(), base::Msg::KbdintStartFailed));
  if (round->refused) return failed(*round, base::Msg::KbdintAnswerFailed);
  if (round->status == SSH_AUTH_ERROR) return failed(*round, base::Msg::KbdintStartFailed);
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
      return read_round(s, answered(s, [&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }));
    });
    if (!round) return std::unexpected(cut_short(round.error(), base::Msg::KbdintAnswerFailed));
    if (round->refused || round->status == SSH_AUTH_ERROR) return failed(*round, base::Msg::KbdintAnswerFailed);
  }
  refresh_allowed();
  const auto end = auth_end(round->status).value_or(AuthEnd::Rejected);
  log(end == AuthEnd::Accepted  ? "keyboard-interactive authentication accepted"
      : end == AuthEnd::Partial ? "keyboard-interactive accepted with partial success"
                                : "keyboard-interactive authentication rejected");
  return end;
}

std::expected<AuthEnd, SshError> Authenticator::run_method(AuthMethod m) {
  switch (m) {
    case AuthMethod::Publickey:
      if (!agent_done_ && !r_.hop.identities_only && !r_.skip_local_agent) {
        const auto agent = agent_step();
        if (agent) tried(AuthMethod::Publickey);
        if (!agent && !stopped()) {
          if (auto end = ended()) return std::unexpected(*end);
        }
        refresh_allowed();
        if (agent && *agent != AuthEnd::Rejected) return *agent;
        if (passed()) return std::unexpected(timed_out());
        if (stopped()) return std::unexpected(attempt_stopped());
        if (!allowed(AuthMethod::Publickey)) return AuthEnd::Rejected;
      }
      return key_file_step();
    case AuthMethod::KeyboardInteractive:
      if (kbdint_done_) return AuthEnd::Rejected;
      return keyboard_interactive_step();
    case AuthMethod::Password:
      if (password_done_) return AuthEnd::Rejected;
      return password_step();
  }
  return AuthEnd::Rejected;
}

// As ssh does: first "none", whose answer names the methods the server allows; then each method of
// PreferredAuthentications in its order while the server still allows it, never one it did not offer.
// After a partial success the server names what it wants next, and the list is gone through again.
std::expected<void, SshError> Authenticator::run_steps() {
  auto gate = auth_method_gate(r_.hop);
  if (r_.public_key_only) gate.password = gate.keyboard_interactive = false;
  log(fmt::format("authentication started user={} key_candidates={}", r_.hop.user, r_.hop.identity_files.size()));
  auto none = call([](ssh_session s) -> std::expected<std::pair<int, int>, std::string> {
    const int rc = answered(s, [&] { return ssh_userauth_none(s, nullptr); });
    if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN) return std::unexpected(libssh_error_text(s));
    return std::pair{rc, ssh_userauth_list(s, nullptr)};
  });
  if (!none && none.error().job_failed()) return std::unexpected(cut_short(none.error(), base::Msg::AuthFailed));
  if (!none) return std::unexpected(stopped() ? attempt_stopped() : timed_out());
  if (!*none) {
    if (auto end = ended()) return std::unexpected(*end);
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::AuthFailed), none->error()));
  }
  if ((*none)->first == SSH_AUTH_SUCCESS) {
    log("the server accepted the login without authentication");
    return {};
  }
  allowed_ = (*none)->second;
  log(fmt::format("the server allows {}", server_method_list(allowed_)));
  const auto order = preferred_methods(r_.hop, gate);
  int partials = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (passed()) return std::unexpected(timed_out());
    if (stopped()) return std::unexpected(attempt_stopped());
    if (!allowed(order[i])) continue;
    auto end = run_method(order[i]);
    if (!end) return std::unexpected(with_notes(end.error()));
    if (*end == AuthEnd::Accepted) return {};
    if (*end == AuthEnd::Partial && ++partials <= kMaxPartialSuccesses) {
      log(fmt::format("partial success; the server now allows {}", server_method_list(allowed_)));
      password_done_ = kbdint_done_ = false;
      i = static_cast<std::size_t>(-1);  // from the first preferred method again
    }
  }
  return std::unexpected(denied());
}

}  // namespace

std::expected<void, SshError> builtin_authenticate(const AuthRequest& request) { return Authenticator(request).run(); }

}  // namespace bq::connection_backend
