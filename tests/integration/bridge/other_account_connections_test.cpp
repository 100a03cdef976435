// A process of another local account (nobody) connects to the served program's port: each of its
// connections is closed before it takes a place among ours, so it never pushes out our own account's
// connections and never gets an answer, and a flood of them (closed ones reopened at once) keeps
// neither the page nor its files out; the closings are logged at most once a second, with a count.
// Real served brisquel; the stranger is a real process of another uid.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bridge/connection_slots.hpp"
#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/served_app.hpp"
#include "support/stranger_flood.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Limits = bridge::ConnectionSlots::Limits;
using Mode = StrangerFlood::Mode;

// One of our own account's connections that asks for the start page's head again and again on the
// same socket, as a browser keeps a connection for its next request.
class OwnConnection {
public:
  explicit OwnConnection(std::uint16_t port) : port_(port), fd_(connect_loopback(port)) {
    const timeval limit{10, 0};  // only a fault ever waits this long
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~OwnConnection() { ::close(fd_); }
  OwnConnection(const OwnConnection&) = delete;
  OwnConnection& operator=(const OwnConnection&) = delete;

  // The status line of one more request; empty when the server has closed the connection.
  std::string ask() {
    const std::string request = "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {};
      head.append(buf, static_cast<std::size_t>(n));
    }
    return head.substr(0, head.find("\r\n"));
  }

private:
  std::uint16_t port_;
  int fd_;
};

bool page_gets_in(const ServedApp& app) {
  try {
    BridgeClient page(app.port(), app.token());
    const auto answer = page.call("get_platform", Json::object(), 10s);
    return page.ready() && answer && answer->ok;
  } catch (const std::exception&) {
    return false;  // the connection was closed before the upgrade was answered
  }
}

std::size_t lines_matching(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

const std::regex kStrangerLine(R"(\[bridge\] closed a connection of another account)");
const std::regex kPushOutLine(R"(\[bridge\] too many connections)");

TEST(OtherAccountConnections, NeverTakeAPlaceNorGetAnAnswer) {
  if (!StrangerFlood::possible()) GTEST_SKIP() << "needs root to run a process as nobody";
  struct Case {
    const char* name;
    Mode mode;
  };
  const Case cases[] = {
      {"bare connections", Mode::bare},
      {"unfinished requests", Mode::request},
      {"upgrades without a hello", Mode::upgrade},
  };
  constexpr int kStrangers = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServedApp app;
    StrangerFlood stranger(app.port(), kStrangers, c.mode);
    // Our own connections fill all but one of the places: a stranger that took one would push out
    // the one that asked longest ago.
    std::vector<std::unique_ptr<OwnConnection>> own;
    for (std::size_t i = 0; i + 1 < Limits{}.http; ++i) {
      own.push_back(std::make_unique<OwnConnection>(app.port()));
      ASSERT_EQ(own.back()->ask(), "HTTP/1.1 200 OK");
    }
    stranger.go();
    // Those reset before the stranger saw them connect count among the closed ones as well.
    ASSERT_TRUE(stranger.connected(20s)) << "the stranger did not get to connect";
    const auto received = stranger.wait_closed(kStrangers, 20s);
    ASSERT_TRUE(received) << "the stranger's connections were not all closed";
    EXPECT_EQ(*received, 0u) << "a stranger's connection was answered";
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i]->ask(), "HTTP/1.1 200 OK") << "own connection " << i;
    EXPECT_TRUE(page_gets_in(app));
    const auto log = app.stderr_text();
    EXPECT_GE(lines_matching(log, kStrangerLine), 1u) << log;
    EXPECT_EQ(lines_matching(log, kPushOutLine), 0u) << log;
  }
}

TEST(OtherAccountConnections, AFloodKeepsNeitherThePageNorItsFilesOutAndIsLoggedWithACount) {
  if (!StrangerFlood::possible()) GTEST_SKIP() << "needs root to run a process as nobody";
  for (const Mode mode : {Mode::bare, Mode::upgrade}) {
    SCOPED_TRACE(mode == Mode::bare ? "bare connections" : "upgrades without a hello");
    ServedApp app;
    BridgeClient held(app.port(), app.token());  // a page that is in before the flood
    ASSERT_TRUE(held.ready());
    StrangerFlood stranger(app.port(), 40, mode, /*reopen=*/true);
    const auto started = std::chrono::steady_clock::now();
    stranger.go();
    ASSERT_TRUE(stranger.wait_closed(1000, 60s)) << "the flood did not get going";
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(page_gets_in(app)) << "round " << round;
      OwnConnection files(app.port());
      EXPECT_EQ(files.ask(), "HTTP/1.1 200 OK") << "round " << round;
    }
    ASSERT_TRUE(stranger.wait_closed(3000, 60s)) << "the flood stopped";
    // The closings after the first come in a line with their count, a second later or more.
    const std::regex counted(R"(closed a connection of another account \(\d+ times since the last such line\))");
    EXPECT_TRUE(eventually([&] { return lines_matching(app.stderr_text(), counted) >= 1; }, 20s)) << app.stderr_text();
    const auto log = app.stderr_text();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // The first closing at once, then at most one line a second.
    EXPECT_LE(lines_matching(log, kStrangerLine), static_cast<std::size_t>(seconds.count()) + 2) << log;
    EXPECT_EQ(lines_matching(log, kPushOutLine), 0u) << log;
    const auto answer = held.call("get_platform", Json::object(), 10s);
    EXPECT_TRUE(answer && answer->ok) << "the page that was in was let go";
  }
}

}  // namespace
}  // namespace bq::test
