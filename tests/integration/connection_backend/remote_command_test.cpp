// One command on an exec channel of a real connection: its exit status however the server orders
// the channel's last messages, no status for a command killed by a signal, its input ended, its
// output drained past any window, the head of its standard error kept, and a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "connection_backend/builtin/command_end.hpp"
#include "connection_backend/builtin/remote_command.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct CommandRow {
  const char* name;
  std::string command;
  std::optional<int> status;
  std::string stderr_head;
  bool timed_out = false;
  std::chrono::seconds limit = 60s;
};

// A test sshd and one connection to it as its login user.
struct Server {
  explicit Server(test::SshdOptions options = {}) : sshd(std::move(options)) {
    auto hop = test::hop_for(sshd, "exec", dir.path() / "known_hosts");
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
  }
  test::ScopedEnv no_agent{"SSH_AUTH_SOCK", nullptr};
  test::TempDir dir;
  test::Sshd sshd;
  PromptBroker broker;
  test::PromptSink sink{broker};
  std::expected<std::unique_ptr<BuiltinConnection>, SshError> connection = std::unexpected(SshError{});
};

TEST(RemoteCommand, ExitStatusOutputAndEndsOnOneConnection) {
  Server server;
  auto& connection = server.connection;
  ASSERT_TRUE(connection) << debug_form(connection.error());

  const std::string kept(CommandEnd::kStderrKept, 'e');
  const CommandRow rows[] = {
      {"success", "true", 0, ""},
      {"a status passed on", "exit 3", 3, ""},
      {"standard error kept apart from the output", "echo out; printf 'first\\nsecond\\n' >&2; exit 1", 1, "first\nsecond\n"},
      // Megabytes on both streams: a channel whose output or standard error were left unread would
      // stall at its window and never end.
      {"output past any window", "head -c 4000000 /dev/zero; head -c 3000000 /dev/zero | tr '\\0' e >&2", 0, kept},
      {"the input ends at once", "cat; exit 5", 5, ""},
      // Both streams end well before the exit status comes: the status still counts.
      {"the status after the end of the output", "exec >&- 2>&-; sleep 1; exit 4", 4, ""},
      {"killed by a signal", "kill -9 $$", std::nullopt, ""},
      {"the deadline", "sleep 5", std::nullopt, "", true, 1s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = run_remote_command(**connection, row.command, Clock::now() + row.limit);
    ASSERT_TRUE(r) << debug_form(r.error());
    EXPECT_EQ(r->exit_status, row.status);
    EXPECT_EQ(r->stderr_head, row.stderr_head);
    EXPECT_EQ(r->timed_out, row.timed_out);
  }

  // A NUL byte would cut the command short: it is never sent.
  auto cut = run_remote_command(**connection, std::string("true\0; rm -rf x", 15), Clock::now() + 60s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "リモートコマンドを開始できません");
  // The connection is still good for more.
  auto after = run_remote_command(**connection, "exit 7", Clock::now() + 60s);
  ASSERT_TRUE(after) << debug_form(after.error());
  EXPECT_EQ(after->exit_status, 7);
}

TEST(RemoteCommand, AChannelTheServerRefusesIsNamed) {
  Server server({.config_lines = {"MaxSessions 0"}});
  auto& connection = server.connection;
  ASSERT_TRUE(connection) << debug_form(connection.error());
  auto r = run_remote_command(**connection, "true", Clock::now() + 60s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "SSH exec channelを開始できません");
}

}  // namespace
}  // namespace bq::connection_backend
