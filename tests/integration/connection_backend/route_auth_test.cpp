// Authentication against real sshd instances through the route: one table row per gate and method,
// each checking the outcome, the prompts the user saw and the diagnostic lines.
#include <gtest/gtest.h>

#include <fstream>

#include "connection_backend/builtin/connect_route.hpp"
#include "platform/spawn.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/ssh_agent_fixture.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

// One login scenario. The rows use designated initializers, so a field left out keeps its default,
// and that default means something: no `error_detail` expects the login to succeed, no
// `prompt_kinds` expects no question at all, and no `adjust` leaves the hop as the loop built it.
struct AuthRow {
  std::string name;
  std::vector<std::string> sshd_lines;
  // Such a row is passed over, not failed, when the sshd started for it does not report itself
  // privileged.
  bool needs_privileged = false;
  bool agent_holds_key = false;                 // the login key in a running agent (else no agent at all)
  std::vector<std::string> identity_files;      // "login" (the accepted key), "locked" (encrypted), "other", "missing"
  std::function<void(ResolvedSshHost&)> adjust;  // gates
  // One counter runs through the whole login, so answers are shared out across methods, not per
  // method. A question past the end of the list is cancelled.
  std::vector<std::optional<std::string>> answers;  // in prompt order; nullopt cancels; "PASSWORD" is the user's
  std::vector<std::string> prompt_kinds;
  // Its presence alone decides which outcome is expected; the text must then equal the error's
  // detail in full, not just occur in it.
  std::optional<std::string> error_detail;  // the inner message when the row fails
  std::vector<std::string> log_lines;       // each must appear, in this order
  // Pieces of text searched for in the whole captured log; they show that a gate kept a method
  // from even starting.
  std::vector<std::string> absent_lines;
};

// Each row gets its own sshd, agent state, known_hosts, broker and sink, then makes a single
// connection whose result, questions and stderr are checked. An ASSERT that fails in one row ends
// the test, so the rows after it do not run; a failed EXPECT lets them go on.
TEST(RouteAuthentication, MethodsAndGatesAgainstRealSshd) {
  test::TempDir dir;
  // Both key pairs are made once and shared by the rows. The locked key is authorized on the sshd
  // of the rows that list it; the other one is never authorized here, which is why the server
  // turns it down.
  const auto locked = dir.path() / "locked_key";
  const auto other = dir.path() / "other_key";
  test::make_key(locked, "right pass");
  test::make_key(other, "");
  const std::string pw = test::Sshd::password();

  // Example of how answers meet questions, from the row with the wrong keyboard-interactive
  // answer: "bad0" goes to keyboard-interactive, "bad1" and "bad2" to password attempts 1/3 and
  // 2/3, and "PASSWORD" to attempt 3/3, which succeeds. That makes four answers and four entries
  // in `prompt_kinds`.
  const std::vector<AuthRow> rows = {
      {.name = "agent key",
       .agent_holds_key = true,
       .identity_files = {},
       .log_lines = {"authentication started user=", "key_candidates=0", "SSH agent authentication accepted"}},
      {.name = "plain key file, no agent running",
       .identity_files = {"missing", "login"},
       .log_lines = {"SSH agent unavailable or authentication failed: Some(\"SSH_AUTH_SOCK is not set\")",
                     "skipping unavailable identity file", "trying public key", "public key authentication accepted"}},
      {.name = "a rejected key, then the accepted one, no pass phrase asked",
       .identity_files = {"other", "login"},
       .log_lines = {"public key rejected", "public key authentication accepted"}},
      {.name = "encrypted key, right pass phrase",
       .identity_files = {"locked"},
       .answers = {"right pass"},
       .prompt_kinds = {"private_key_passphrase"},
       .log_lines = {"private key load/authentication without passphrase error kind=Authentication message=秘密鍵を読み込めません detail=Some(",
                     "requesting passphrase for", "public key authentication accepted with passphrase"}},
      {.name = "encrypted key, wrong pass phrase, next key file without asking again",
       .identity_files = {"locked", "login"},
       .answers = {"wrong"},
       .prompt_kinds = {"private_key_passphrase"},
       .log_lines = {"requesting passphrase for", "private key load/authentication with passphrase error kind=Authentication",
                     "public key authentication accepted"}},
      {.name = "cancelled pass phrase: no password asked",
       .identity_files = {"locked"},
       .answers = {std::nullopt},
       .prompt_kinds = {"private_key_passphrase"},
       .error_detail = "SSH認証がキャンセルされました",
       .log_lines = {"requesting passphrase for"},
       .absent_lines = {"requesting password"}},
      {.name = "keyboard-interactive before the password, as the default order has it",
       .needs_privileged = true,
       .identity_files = {},
       .answers = {"PASSWORD"},
       .prompt_kinds = {"keyboard_interactive"},
       .log_lines = {"the server allows publickey,keyboard-interactive,password",
                     "starting keyboard-interactive authentication", "keyboard-interactive prompts=1",
                     "keyboard-interactive authentication accepted"},
       .absent_lines = {"requesting password"}},
      {.name = "a wrong keyboard-interactive answer, then three passwords",
       .needs_privileged = true,
       .identity_files = {},
       .answers = {"bad0", "bad1", "bad2", "PASSWORD"},
       .prompt_kinds = {"keyboard_interactive", "password", "password", "password"},
       .log_lines = {"keyboard-interactive authentication rejected", "requesting password attempt=1/3",
                     "password authentication rejected attempt=2/3", "password authentication accepted"}},
      {.name = "AuthenticationMethods publickey,password: after the key's partial success, the password",
       .sshd_lines = {"AuthenticationMethods publickey,password"},
       .needs_privileged = true,
       .identity_files = {"login"},
       .answers = {"PASSWORD"},
       .prompt_kinds = {"password"},
       .log_lines = {"public key accepted with partial success", "partial success; the server now allows password",
                     "requesting password attempt=1/3", "password authentication accepted"},
       .absent_lines = {"starting keyboard-interactive"}},
      {.name = "PreferredAuthentications password: neither agent nor key file",
       .needs_privileged = true,
       .agent_holds_key = true,
       .identity_files = {"login"},
       .adjust = [](ResolvedSshHost& h) { h.preferred_authentications = {"password"}; },
       .answers = {"PASSWORD"},
       .prompt_kinds = {"password"},
       .log_lines = {"requesting password attempt=1/3", "password authentication accepted"},
       .absent_lines = {"SSH agent", "trying public key"}},
      {.name = "PreferredAuthentications in capitals allow publickey and password, not keyboard-interactive",
       .needs_privileged = true,
       .identity_files = {"other"},
       .adjust = [](ResolvedSshHost& h) { h.preferred_authentications = {"PUBLICKEY", "Password"}; },
       .answers = {"bad1", "bad2", "bad3"},
       .prompt_kinds = {"password", "password", "password"},
       .error_detail = "Permission denied (publickey,keyboard-interactive,password)。試した認証方式: publickey, password",
       .log_lines = {"public key rejected", "password authentication rejected attempt=3/3"},
       .absent_lines = {"starting keyboard-interactive"}},
      {.name = "IdentitiesOnly: the agent is not contacted",
       .agent_holds_key = true,
       .identity_files = {"login"},
       .adjust = [](ResolvedSshHost& h) { h.identities_only = true; },
       .log_lines = {"trying public key", "public key authentication accepted"},
       .absent_lines = {"SSH agent"}},
      {.name = "PubkeyAuthentication no and no other method: nothing tried",
       .needs_privileged = true,  // the methods the root sshd allows are in the message
       .agent_holds_key = true,
       .identity_files = {"login"},
       .adjust = [](ResolvedSshHost& h) {
         // All three switches have to be off: any method left on could be tried and would then be
         // listed in the message, where this row expects none. The agent and the key file are on
         // offer, so their absence from the log comes from the switch and not from a lack of keys.
         h.pubkey_authentication = false;
         h.password_authentication = false;
         h.kbd_interactive_authentication = false;
       },
       .error_detail = "Permission denied (publickey,keyboard-interactive,password)。試した認証方式: なし",
       .log_lines = {"authentication started"},
       .absent_lines = {"SSH agent", "trying public key"}},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::Sshd sshd(test::SshdOptions{.config_lines = row.sshd_lines});
    // `GTEST_SKIP` would leave the whole test; printing a line and continuing drops this row
    // alone. The question is put to the running instance, so the sshd has to be started first.
    if (row.needs_privileged && !sshd.privileged()) {
      std::cout << "[  SKIPPED ROW ] " << row.name << ": needs the root sshd (PAM logins): run the tests as root\n";
      continue;
    }
    // Exactly one of the two is filled per row. They are declared outside the branches so that the
    // agent or the changed environment lasts through the connect below and is gone before the next
    // row.
    std::optional<test::ScopedEnv> no_agent;
    std::optional<test::SshAgent> agent;
    if (row.agent_holds_key) {
      agent.emplace();
      agent->add(sshd.client_key());
    } else {
      // Without this, an agent belonging to whoever runs the tests could be contacted, and the row
      // that expects "SSH_AUTH_SOCK is not set" would fail.
      no_agent.emplace("SSH_AUTH_SOCK", nullptr);
    }
    // Each row's sshd has keys of its own and may get a port an earlier row had: a known_hosts kept
    // from that row would call the new key a changed one.
    const auto known_hosts = dir.path() / "known_hosts";
    fs::remove(known_hosts);
    auto hop = test::hop_for(sshd, "row", known_hosts);
    // With known_hosts just removed the server's key is unknown; accepting new keys keeps a host
    // key question, for which this sink is given no answer, out of the login.
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    // Only the files a row names may count: the agent row expects `key_candidates=0`.
    hop.identity_files.clear();
    // The row's order is kept, since rows such as "other" before "login" depend on which key is
    // tried first. A name that matches none of the four adds nothing and raises no error, so check
    // the spelling in new rows.
    for (const auto& file : row.identity_files) {
      if (file == "login") hop.identity_files.push_back(sshd.client_key());
      if (file == "locked") hop.identity_files.push_back(locked);
      if (file == "other") hop.identity_files.push_back(other);
      if (file == "missing") hop.identity_files.push_back(dir.path() / "no_such_key");
    }
    // Runs after the defaults are set, so a row's gate has the last word over them.
    if (row.adjust) row.adjust(hop);
    // The server must accept the locked key, so that the pass phrase is the only thing deciding
    // whether it works.
    if (std::find(row.identity_files.begin(), row.identity_files.end(), "locked") != row.identity_files.end()) {
      sshd.authorize(locked.string() + ".pub");
    }

    PromptBroker broker;
    test::PromptSink sink(broker);
    std::size_t next_answer = 0;
    // Captures the row, the counter and the password by reference; all of them outlive the connect
    // call, during which the questions come.
    sink.on_auth([&](const Json&) -> std::optional<AuthResponse> {
      // An unexpected question is cancelled instead of left waiting, and it still shows up as an
      // extra entry when the kinds are compared.
      if (next_answer >= row.answers.size()) return AuthResponse{0, std::nullopt, false};
      auto answer = row.answers[next_answer++];
      // An empty optional never equals the text, so a cancelling answer passes through unchanged.
      if (answer == "PASSWORD") answer = pw;
      return AuthResponse{0, answer, false};
    });
    ::testing::internal::CaptureStderr();
    auto connected = test::connect(sink, broker, hop, known_hosts);
    // Capture ends before the first assertion: a failing ASSERT returns from the test and would
    // otherwise leave stderr captured.
    const auto log = ::testing::internal::GetCapturedStderr();

    if (row.error_detail) {
      ASSERT_FALSE(connected);
      // The route is a single hop, hence 1/1, and "row" is the alias given to `hop_for` above.
      EXPECT_EQ(connected.error().message, "SSH経路 1/1 (row) のauthenticationに失敗しました");
      EXPECT_EQ(connected.error().detail, *row.error_detail);
    } else {
      ASSERT_TRUE(connected) << debug_form(connected.error()) << "\n" << log;
    }
    std::vector<std::string> kinds;
    for (const auto& event : sink.events()) {
      // Other events may reach the sink too; only login questions count towards the kinds.
      if (event.name == "builtin-auth-prompt") {
        kinds.push_back(event.payload["kind"]);
        EXPECT_EQ(event.payload["user"], sshd.user());
        EXPECT_EQ(event.payload["port"], sshd.port());
      }
    }
    // The whole lists are compared, so a missing, extra or reordered question fails the row.
    EXPECT_EQ(kinds, row.prompt_kinds) << log;
    test::expect_lines_in_order(log, row.log_lines);
    for (const auto& absent : row.absent_lines) EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
    // No secret reaches the diagnostics.
    EXPECT_EQ(log.find(pw), std::string::npos);
    EXPECT_EQ(log.find("right pass"), std::string::npos);
  }
}

}  // namespace
}  // namespace bq::connection_backend
