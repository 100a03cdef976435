// What a server says never drives the pane's terminal, and a server that gives no terminal still
// gives a shell: against an asyncssh server, OpenSSH's ssh beside it.
//   - Its disconnect text (after the shell started, in place of the pty request's or a remote forward's
//     answer) is shown under our label with its control bytes escaped, and a long one cut with a mark;
//     a plain text is shown as it always was.
//   - A refused pty request leaves the shell running, with a line saying the server gave no terminal;
//     forwards work beside it. A granted one changes nothing.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/asyncssh_fixture.hpp"
#include "support/builtin_pane_page.hpp"
#include "support/loopback.hpp"
#include "support/openssh_beside.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWithin = 30s;

const std::string kHostile = "\x1b]0;PWNED\a\x1b[2J\x1b[H\x1b[41mFAKE PROMPT $";
const std::string kHostileShown = "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[H\\x1b[41mFAKE PROMPT $";
const std::string kDisconnectLead = "\r\n[Builtin SSH] Connection lost: Received SSH_MSG_DISCONNECT: 2:";

class ServerWords : public ::testing::Test, protected BuiltinPanePage {
protected:
  ServerWords() { set_settings({{"language", "en"}}); }

  // What the pane showed after `mark` (the server's own output before it ends).
  std::string shown_after(std::uint8_t id, const std::string& mark) {
    const auto output = page_.pty_output(id);
    const auto at = output.find(mark);
    return at == std::string::npos ? output : output.substr(at + mark.size());
  }
  // Types a line the shell's arithmetic alone can answer, and waits for the answer. The line ends with
  // LF (Ctrl-J): the server's shell reads a pipe, pty or not (asyncssh's pty is its own line editor
  // over pipes), and nothing there turns the Enter key's CR into a line end.
  bool echoes(std::uint8_t id, const std::string& word) {
    ok("pty_write", {{"paneId", id}, {"data", "echo " + word + "-$((6*7))\n"}});
    return page_.wait_output(id, word + "-42", 20s);
  }
};

TEST_F(ServerWords, ADisconnectTextIsShownAsWordsNeverAsControls) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  struct Case {
    const char* name;
    std::string text;
    const char* at;             // "shell": after the shell wrote "ready"; "pty", "forward": in place of its answer
    std::string ends;           // the pane's last line ends so, when not empty
    std::size_t most_shown = 0; // the last line's length at the most, when not 0
    std::string config;         // more of the host's config
    std::string holds;          // a line the pane shows, when not empty
  };
  const std::vector<Case> cases = {
      {"plain words after the shell", "Server going down for maintenance", "shell",
       kDisconnectLead + "Server going down for maintenance\r\n"},
      {"controls after the shell", kHostile, "shell", kDisconnectLead + kHostileShown + "\r\n"},
      {"100 KB after the shell", std::string(100 * 1024, 'z'), "shell", "zzz…\r\n", 600},
      {"controls in place of the pty answer", kHostile, "pty", kHostileShown + "\r\n"},
      {"100 KB in place of the pty answer", std::string(100 * 1024, 'z'), "pty", "zzz…\r\n", 600},
      // The forward's warning quotes why it failed, which here is the server's disconnect.
      {"controls in place of a remote forward's answer", kHostile, "forward", "", 0,
       "  RemoteForward 127.0.0.1:40022 127.0.0.1:9\n",
       "\r\n[Builtin SSH] Warning: remote port forwarding failed for listen port 40022: Received "
       "SSH_MSG_DISCONNECT: 2:" + kHostileShown + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncsshServer server({.disconnect_text = c.text, .disconnect_at = c.at});
    write_config(server, c.config);
    const auto id = start_pane();
    const auto end = wait_end(id, kWithin);
    ASSERT_TRUE(end) << page_.pty_output(id) << app_.stderr_text() << server.log_text();
    EXPECT_TRUE(server.wait_for_log(std::string("disconnected at ") + c.at)) << server.log_text();
    EXPECT_EQ(end->payload["status"], "Error");
    const auto shown = std::string_view(c.at) == "shell" ? shown_after(id, "ready\r\n") : page_.pty_output(id);
    if (!c.ends.empty()) EXPECT_TRUE(shown.ends_with(c.ends)) << shown;
    if (!c.holds.empty()) EXPECT_NE(shown.find(c.holds), std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_of("\x1b\a"), std::string::npos) << "a control reached the terminal: " << shown;
    if (c.most_shown > 0) {
      const auto last_line = shown.substr(shown.rfind("[Builtin SSH]"));
      EXPECT_LE(last_line.size(), c.most_shown) << last_line.size();
    }
  }
}

// ssh beside it: the disconnect text goes to its standard error with ESC as \033, and a long one cut.
TEST(ServerWordsOpenSsh, SshShowsTheDisconnectTextEscaped) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  for (const std::string& text : {kHostile, std::string(100 * 1024, 'z')}) {
    AsyncsshServer server({.disconnect_text = text, .disconnect_at = "shell"});
    auto ran = run_openssh_beside(server);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(ran->timed_out) << ran->err;
    EXPECT_NE(ran->err.find("Received disconnect from 127.0.0.1"), std::string::npos) << ran->err;
    // ssh lets BEL, BS and CR through (its "safe" escapes); ESC never.
    EXPECT_EQ(ran->err.find('\x1b'), std::string::npos) << ran->err;
    if (text == kHostile) {
      EXPECT_NE(ran->err.find("\\033]0;PWNED"), std::string::npos) << ran->err;
    } else {
      EXPECT_LT(ran->err.size(), 2048u) << ran->err.size();
    }
  }
}

// A connection to a forward's target arrives there within the limit.
bool accepts(const LoopbackListener& target, std::chrono::milliseconds within) {
  pollfd p{target.fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
  const int fd = ::accept(target.fd, nullptr, nullptr);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

TEST_F(ServerWords, AShellWithoutATerminalRunsAndSaysSo) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  const std::map<std::string, std::string> kNoTerminalLine = {
      {"en", "\r\n[Builtin SSH] The server gave no terminal (PTY allocation refused): the shell runs without one\r\n"},
      {"ja", "\r\n[Builtin SSH] サーバーが端末を割り当てませんでした (PTYの割り当てが拒否されました): シェルは端末なしで動きます\r\n"},
  };
  struct Case {
    const char* name;
    bool refuse_pty;
    const char* language;
  };
  const Case cases[] = {
      {"pty refused", true, "en"},
      {"pty refused (ja)", true, "ja"},
      {"pty granted", false, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_settings({{"language", c.language}});
    AsyncsshServer server({.forwarding = true, .refuse_pty = c.refuse_pty});
    const LoopbackListener target;
    const auto local = free_loopback_port();
    write_config(server, fmt::format("  LocalForward 127.0.0.1:{} 127.0.0.1:{}\n", local, target.port));
    const auto id = start_pane();
    const auto connected = page_.wait_event([&](const BridgeEvent& e) {
      return is_end(e, id) || (is_status(e, id) && e.payload["status"] == "Connected");
    }, kWithin);
    ASSERT_TRUE(connected) << page_.pty_output(id) << app_.stderr_text();
    ASSERT_EQ(connected->payload["status"], "Connected") << page_.pty_output(id) << app_.stderr_text();
    EXPECT_TRUE(echoes(id, "shell")) << page_.pty_output(id) << app_.stderr_text() << server.log_text();
    const bool said = page_.pty_output(id).find(kNoTerminalLine.at(c.language)) != std::string::npos;
    EXPECT_EQ(said, c.refuse_pty) << page_.pty_output(id);
    const int client = connect_loopback(local);
    EXPECT_GE(client, 0) << "the LocalForward does not listen";
    EXPECT_TRUE(client >= 0 && accepts(target, 20s)) << "the forward did not reach its target\n" << app_.stderr_text();
    if (client >= 0) ::close(client);
    EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected"})) << page_.pty_output(id);
  }
}

// ssh beside it, interactive on a terminal of its own (RequestTTY auto), warns and goes on: the shell
// answers. (Asked for a terminal by -t or -tt, ssh ends instead.)
TEST(ServerWordsOpenSsh, SshWarnsOfTheRefusedPtyAndGoesOn) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  AsyncsshServer server({.refuse_pty = true});
  auto ran = run_openssh_beside(server, {.stdin_text = "echo shell-$((6*7))\nexit\n", .local_tty = true});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(ran->timed_out) << ran->out;
  EXPECT_NE(ran->out.find("PTY allocation request failed on channel 0"), std::string::npos) << ran->out;
  EXPECT_NE(ran->out.find("shell-42"), std::string::npos) << ran->out << server.log_text();
}

}  // namespace
}  // namespace bq::test
