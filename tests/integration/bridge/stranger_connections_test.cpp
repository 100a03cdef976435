// Another process on this machine opens bridge connections and never shows the token: however many
// it holds and however often it opens them again, a page with the token gets in every time, the page's
// files are served, pages already in stay, and the served program's descriptors and memory stay
// bounded. Real served brisquel.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/connection_slots.hpp"
#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/process_probe.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Limits = bridge::ConnectionSlots::Limits;

// How far each of the stranger's connections goes before it falls silent.
enum class Stops { at_connect, mid_request, after_upgrade };

// Sends all of `text`; false when the server has closed the connection.
bool send_all(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the end of a response's header, or to the end of a closed connection.
std::string read_head(int fd, bool to_end = false) {
  const timeval limit{10, 0};  // only a fault ever waits this long
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string text;
  char buf[4096];
  while (to_end || text.find("\r\n\r\n") == std::string::npos) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

class Stranger {
public:
  Stranger(unsigned short port, Stops stops, int count) : port_(port), stops_(stops), count_(count) {}
  ~Stranger() {
    for (const int fd : fds_) ::close(fd);
  }
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;

  // Opens `count` new connections, then lets go of the ones it held.
  void reopen() {
    std::vector<int> fresh;
    for (int i = 0; i < count_; ++i) {
      if (const int fd = open_one(); fd >= 0) fresh.push_back(fd);
    }
    for (const int fd : fds_) ::close(fd);
    fds_ = std::move(fresh);
  }

  // Its connections that the server has not closed.
  std::size_t open() const {
    return static_cast<std::size_t>(std::count_if(fds_.begin(), fds_.end(), [](int fd) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      return ::poll(&p, 1, 0) == 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
    }));
  }

private:
  int open_one() const {
    const int fd = connect_loopback(port_);
    if (fd < 0 || stops_ == Stops::at_connect) return fd;
    const std::string head = "GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (stops_ == Stops::mid_request) {
      send_all(fd, head);
      return fd;
    }
    // The upgrade is answered (or the connection closed) before the next one is opened.
    if (send_all(fd, head + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")) {
      read_head(fd);
    }
    return fd;
  }

  unsigned short port_;
  Stops stops_;
  int count_;
  std::vector<int> fds_;
};

bool page_gets_in(const ServedApp& app) {
  try {
    BridgeClient page(app.port(), app.token());
    const auto answer = page.call("get_platform");
    return page.ready() && answer && answer->ok;
  } catch (const std::exception&) {
    return false;  // the connection was closed before the upgrade was answered
  }
}

// The status line of the page's own start file.
std::string page_file_status(unsigned short port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return "no connection";
  send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
  const std::string response = read_head(fd, true);
  ::close(fd);
  return response.substr(0, response.find("\r\n"));
}

TEST(StrangerConnections, APageWithTheTokenGetsInEveryTimeAndNothingGrows) {
  struct Case {
    const char* name;
    Stops stops;
    int count;
    std::size_t kept;  // of the stranger's connections, at most this many stay open
  };
  const Case cases[] = {
      {"upgrades without a hello", Stops::after_upgrade, 32, Limits{}.hello},
      {"upgrades without a hello", Stops::after_upgrade, 100, Limits{}.hello},
      {"bare connections", Stops::at_connect, 32, Limits{}.http},
      {"bare connections", Stops::at_connect, 100, Limits{}.http},
      {"unfinished requests", Stops::mid_request, 100, Limits{}.http},
  };
  constexpr int kRounds = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.count));
    ServedApp app;
    // Pages that are in before the stranger comes, one that owns the panes and one that listens.
    BridgeClient owner(app.port(), app.token(), {.page = "held"});
    BridgeClient listener(app.port(), app.token());
    ASSERT_TRUE(owner.ready() && listener.ready());
    ASSERT_EQ(page_file_status(app.port()), "HTTP/1.1 200 OK");
    ASSERT_TRUE(page_gets_in(app));
    const std::size_t fds_before = open_fd_count(app.pid());
    const std::size_t rss_before = status_kib(app.pid(), "VmRSS");

    Stranger stranger(app.port(), c.stops, c.count);
    int got_in = 0, files_served = 0;
    std::size_t most_fds = 0;
    for (int round = 0; round < kRounds; ++round) {
      stranger.reopen();
      // Pushed out at once, well before the hello limit would have closed them.
      EXPECT_TRUE(eventually([&] { return stranger.open() <= c.kept; }, 3s)) << stranger.open() << " open";
      most_fds = std::max(most_fds, open_fd_count(app.pid()));
      got_in += page_gets_in(app);
      files_served += page_file_status(app.port()) == "HTTP/1.1 200 OK";
    }
    EXPECT_EQ(got_in, kRounds);
    EXPECT_EQ(files_served, kRounds);
    // The stranger's connections in the program: the ones it may keep, and the page's last ones on their way out.
    EXPECT_LE(most_fds, fds_before + c.kept + 2);
    EXPECT_LT(status_kib(app.pid(), "VmRSS"), rss_before + 8 * 1024) << "KiB before: " << rss_before;
    EXPECT_FALSE(owner.closed());
    EXPECT_FALSE(listener.closed());
    for (BridgeClient* page : {&owner, &listener}) {
      const auto answer = page->call("get_platform");
      EXPECT_TRUE(answer && answer->ok);
    }
  }
}

}  // namespace
}  // namespace bq::test
