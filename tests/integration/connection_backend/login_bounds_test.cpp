// Logins against a scripted SSH server that asks too much or goes quiet: a keyboard-interactive round
// beyond the bounds is refused before anything is shown to the user, and ConnectTimeout ends a login
// the server never answers, as it ends the connect and the handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "connection_backend/builtin/authenticate.hpp"
#include "connection_backend/builtin/connect_route.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/scripted_ssh_server.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct LoginCase {
  const char* name;
  test::ScriptedSshOptions server;
  std::size_t prompts;        // questions shown to the user
  std::string detail_start;   // how the login failed
};

TEST(LoginBounds, OversizedRoundsAreRefusedAndAQuietServerTimesOut) {
  const LoginCase cases[] = {
      {"a round of 101 questions", {.questions = 101}, 0,
       "keyboard-interactive認証に応答できません: the server asked 101 questions in one round; at most 100 are answered"},
      // The SSH library refuses this round itself, then waits for nothing: ConnectTimeout ends it.
      {"a round of 1,000 questions", {.questions = 1000}, 0, "SSH接続がタイムアウトしました"},
      {"a question of 64 KiB and one byte", {.questions = 1, .question_bytes = 64 * 1024 + 1}, 0,
       "keyboard-interactive認証に応答できません: the server sent a prompt text of 65537 bytes; at most 64 KiB is shown"},
      // Past what the SSH library takes in one packet: refused before our own check, as it may.
      {"a question of 1 MiB", {.questions = 1, .question_bytes = 1 << 20}, 0, ""},
      {"no answer to the login at all", {.silent_after_keys = true}, 0, "SSH接続がタイムアウトしました"},
      // The bounds leave room for what servers really ask: 100 questions are all put to the user.
      {"a round of 100 questions", {.questions = 100}, 100, "Permission denied (keyboard-interactive)。試した認証方式: keyboard-interactive"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedSshServer server(c.server);
    const auto known_hosts = dir.path() / "known_hosts";
    std::ofstream(known_hosts, std::ios::trunc) << server.known_hosts_line() << "\n";
    ResolvedSshHost hop;
    hop.alias = "scripted";
    hop.host = "127.0.0.1";
    hop.port = server.port();
    hop.user = "anyone";
    hop.user_known_hosts_files = {known_hosts};
    hop.preferred_authentications = {"keyboard-interactive"};
    hop.connect_timeout = 3;

    PromptBroker broker;
    test::PromptSink sink(broker);
    sink.on_auth([](const Json&) -> std::optional<AuthResponse> { return AuthResponse{0, std::string("answer"), false}; });
    const auto started = Clock::now();
    auto connected = test::connect(sink, broker, hop, known_hosts);
    const auto took = Clock::now() - started;

    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message, "SSH経路 1/1 (scripted) のauthenticationに失敗しました");
    EXPECT_TRUE(connected.error().detail.value_or("").starts_with(c.detail_start)) << debug_form(connected.error());
    std::size_t prompts = 0;
    for (const auto& event : sink.events()) prompts += event.name == "builtin-auth-prompt" ? 1 : 0;
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(server.logins_begun(), 1);
    // ConnectTimeout (3 s) bounds the whole login; the refusals come at once.
    EXPECT_LT(took, 10s);
  }
}

}  // namespace
}  // namespace bq::connection_backend
