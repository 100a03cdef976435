// A server that leaves every keep-alive unanswered (not even refused) and goes silent with the
// connection open, against an asyncssh server, OpenSSH's ssh beside it: the pane ends by its
// keep-alives, whether output flowed first (past the point where the keep-alives waiting for an answer
// fill up, so that no new one goes out) or the server was silent from the start, with the same words.
#include <gtest/gtest.h>

#include "support/asyncssh_fixture.hpp"
#include "support/builtin_pane_page.hpp"
#include "support/openssh_beside.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ServerAliveInterval 1, ServerAliveCountMax 3: ssh ends 4 s into the silence.
constexpr const char* kKeepalives = "  ServerAliveInterval 1\n  ServerAliveCountMax 3\n";
constexpr auto kBound = 4s;
// A loaded machine gets this much beyond the bound before the test gives up.
constexpr auto kMargin = 10s;
// Keep-alives left unanswered while the lines flow: the built-in client sends no new one while 8
// wait, and the silence must still run out after that.
constexpr int kChatterKeepalives = 8;

const char* const kLostLine = "\r\n[Builtin SSH] Connection lost: the server did not answer 3 keepalives\r\n";

struct Case {
  const char* name;
  int chatter;  // keep-alives left unanswered while lines flow; 0: silent from the start
};
const Case kCases[] = {{"output flowed first", kChatterKeepalives}, {"silent from the start", 0}};

class QuietServer : public ::testing::Test, protected BuiltinPanePage {
protected:
  QuietServer() { set_settings({{"language", "en"}}); }
};

TEST_F(QuietServer, ThePaneEndsByItsKeepalivesOnceTheSilenceRunsOut) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AsyncsshServer server({.ignore_keepalives = true, .chatter = c.chatter});
    write_config(server, kKeepalives);
    const auto id = start_pane();
    // The lines flow for about 1.5 s per keep-alive; then the silence begins.
    ASSERT_TRUE(server.wait_for_log("chatter done", 1, 120s)) << server.log_text() << page_.pty_output(id);
    const auto silent_since = Clock::now();
    const auto end = wait_end(id, kBound + kMargin);
    ASSERT_TRUE(end) << "the pane stayed connected\n" << page_.pty_output(id) << app_.stderr_text();
    EXPECT_LT(Clock::now() - silent_since, kBound + kMargin);
    EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected", "Error"})) << page_.pty_output(id);
    EXPECT_TRUE(page_.pty_output(id).ends_with(kLostLine)) << page_.pty_output(id) << app_.stderr_text();
    if (c.chatter > 0) {
      EXPECT_NE(page_.pty_output(id).find("line 1\r\n"), std::string::npos) << page_.pty_output(id);
      EXPECT_GE(server.log_count("keepalive ignored"), c.chatter) << server.log_text();
    }
  }
}

// OpenSSH beside it: output resets its count of unanswered keep-alives, and the silence after it ends
// the connection as a silence from the start does.
TEST(QuietServerOpenSsh, SshTimesOutOnceTheSilenceRunsOut) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AsyncsshServer server({.ignore_keepalives = true, .chatter = c.chatter});
    auto ran = run_openssh_beside(server, {.options = {"ServerAliveInterval=1", "ServerAliveCountMax=3"},
                                           .time_limit = 180s});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(ran->timed_out) << "ssh did not end\n" << ran->err << server.log_text();
    EXPECT_NE(ran->err.find("Timeout, server 127.0.0.1 not responding."), std::string::npos) << ran->err;
    EXPECT_TRUE(server.wait_for_log("chatter done", 1, 0s)) << server.log_text();
    if (c.chatter > 0) EXPECT_NE(ran->out.find("line 1"), std::string::npos) << ran->out;
  }
}

}  // namespace
}  // namespace bq::test
