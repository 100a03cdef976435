// Forwarding of built-in SSH terminal sessions through a served brisquel and a real sshd: curl through
// a LocalForward to an HTTP server of the test, half-close across a forward, a LocalForward whose
// port is taken, which fails the pane and leaves no listener behind, curl through a DynamicForward to
// IPv4 and IPv6 targets, RemoteForwards (a fixed port, one the server chooses, a target that refuses
// or never answers; one the server refuses or never answers, which warns and leaves the shell, or
// fails it under ExitOnForwardFailure), forwards whose channels the server refuses, and the system
// agent forwarded.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/loopback.hpp"
#include "support/marked_run.hpp"
#include "support/scripted_ssh_server.hpp"
#include "support/served_app.hpp"
#include "support/ssh_agent_fixture.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

using Listener = LoopbackListener;

std::uint16_t free_port() { return free_loopback_port(); }

// A listening socket on the loopback address of `family` and a free port.
struct LoopbackSocket {
  explicit LoopbackSocket(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
      a6 = {.sin6_family = AF_INET6, .sin6_addr = in6addr_loopback};
      len = sizeof a6;
    } else {
      auto& a4 = reinterpret_cast<sockaddr_in&>(a);
      a4 = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
      len = sizeof a4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }
  ~LoopbackSocket() { ::close(fd); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int fd;
  std::uint16_t port = 0;
};

// Answers every request with one fixed body, then closes; `echo` mode instead sends back what it
// reads until the client half-closes, then "<end>" and closes. On 127.0.0.1, or ::1 for AF_INET6.
class TestServer {
public:
  explicit TestServer(bool echo, int family = AF_INET)
      : listener_(family), echo_(echo), thread_([this](std::stop_token stop) { serve(stop); }) {}
  std::uint16_t port() const { return listener_.port; }
  static constexpr std::string_view kBody = "hello through the forward\n";

private:
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{listener_.fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept(listener_.fd, nullptr, nullptr);
      if (c < 0) continue;
      std::string in;
      std::array<char, 4096> buf{};
      while (true) {
        const auto n = ::read(c, buf.data(), buf.size());
        if (n <= 0) break;
        in.append(buf.data(), static_cast<std::size_t>(n));
        if (echo_) {
          (void)!::write(c, buf.data(), static_cast<std::size_t>(n));
        } else if (in.find("\r\n\r\n") != std::string::npos) {
          break;
        }
      }
      const std::string out = echo_ ? "<end>"
                                    : "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBody.size()) +
                                          "\r\nConnection: close\r\n\r\n" + std::string(kBody);
      (void)!::write(c, out.data(), out.size());
      ::close(c);
    }
  }
  LoopbackSocket listener_;
  bool echo_;
  std::jthread thread_;  // keep last
};

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (const auto n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

int connect_to(std::uint16_t port) { return connect_loopback(port); }

class BuiltinForwarding : public ::testing::Test {
protected:
  explicit BuiltinForwarding(std::string agent_socket = "")
      : app_({.env = {{"SSH_AUTH_SOCK", agent_socket}}}), page_(app_.port(), app_.token()) {
    Json settings = ok("load_settings");
    settings["terminal_backend"] = "builtin";
    ok("save_settings", {{"settings", settings}});
  }
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args);
    if (!r || !r->ok) throw std::runtime_error(cmd + " failed");
    return r->value;
  }
  // A pane to a host whose block carries `lines` as well.
  std::uint8_t start(const std::string& alias, const std::string& lines) {
    std::ofstream(app_.home() / ".ssh" / "config", std::ios::app) << sshd_.config_block(alias) << lines;
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", alias}, {"shellType", "ssh"}});
    return id;
  }
  // A connected pane whose host forwards a fresh local port to the test server's; that local port.
  std::uint16_t forward_to(const TestServer& server) {
    sshd_.write_client_home(app_.home(), "web");
    const auto local = free_port();
    const auto id = start("fwd", "  LocalForward " + std::to_string(local) + " 127.0.0.1:" + std::to_string(server.port()) + "\n");
    EXPECT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id);
    pane_ = id;
    return local;
  }
  bool wait_status(std::uint8_t id, const std::string& status) {
    return page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "pane-status" && e.payload["pane_id"] == id && e.payload["status"] == status;
    }, 20s).has_value();
  }

  Sshd sshd_;
  ServedApp app_;
  BridgeClient page_;
  std::uint8_t pane_ = 0;
};

TEST_F(BuiltinForwarding, CurlReachesAnHttpServerThroughALocalForward) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  TestServer http(false);
  const auto local = forward_to(http);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(command_output("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(local) + "/"), TestServer::kBody);
  }
  // Closing the pane releases the port.
  ok("close_pane", {{"paneId", pane_}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int fd = -1;
  while ((fd = connect_to(local)) >= 0 && std::chrono::steady_clock::now() < deadline) {
    ::close(fd);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(fd, 0) << "the LocalForward still listens after the pane closed";
}

TEST_F(BuiltinForwarding, HalfCloseDeliversTheRestOfAnEcho) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  TestServer echo(true);
  const auto local = forward_to(echo);
  const int fd = connect_to(local);
  ASSERT_GE(fd, 0);
  const std::string sent(100000, 'e');
  std::jthread writer([&] {
    (void)!::write(fd, sent.data(), sent.size());
    ::shutdown(fd, SHUT_WR);
  });
  std::string got;
  std::array<char, 8192> buf{};
  while (true) {
    const auto n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, sent + "<end>");
}

TEST_F(BuiltinForwarding, ATakenLocalForwardPortFailsThePaneAndLeavesNoListener) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  Listener taken;
  const auto first = free_port();
  const auto id = start("fwd", "  LocalForward " + std::to_string(first) + " 127.0.0.1:9\n  LocalForward " +
                                   std::to_string(taken.port) + " 127.0.0.1:9\n");
  ASSERT_TRUE(wait_status(id, "Error"));
  EXPECT_TRUE(page_.wait_output(id, "\r\n[Builtin SSH] Cannot start LocalForward\r\n", 5s)) << page_.pty_output(id);
  const int fd = connect_to(first);
  if (fd >= 0) ::close(fd);
  EXPECT_LT(fd, 0) << "the first LocalForward's listener outlived the failed session";
  EXPECT_NE(app_.stderr_text().find("Address already in use"), std::string::npos);
}

TEST_F(BuiltinForwarding, CurlReachesAnHttpServerThroughADynamicForwardByNameAndAddress) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  TestServer http(false);
  const auto socks = free_port();
  const auto id = start("socks", "  DynamicForward " + std::to_string(socks) + "\n");
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id);
  const auto proxy = "127.0.0.1:" + std::to_string(socks);
  const auto port = std::to_string(http.port());
  const std::string curl = "curl -s --max-time 10 ";
  EXPECT_EQ(command_output(curl + "--socks5-hostname " + proxy + " http://localhost:" + port + "/"), TestServer::kBody);
  EXPECT_EQ(command_output(curl + "--socks5 " + proxy + " http://127.0.0.1:" + port + "/"), TestServer::kBody);
  EXPECT_EQ(command_output(curl + "--socks5-hostname " + proxy + " http://127.0.0.1:" + port + "/"), TestServer::kBody);
  // An IPv6 target reaches the proxy as the address ::1 (and by name, as the text), and the server
  // connects to it there.
  TestServer http6(false, AF_INET6);
  const auto port6 = std::to_string(http6.port());
  EXPECT_EQ(command_output(curl + "--socks5 " + proxy + " http://[::1]:" + port6 + "/"), TestServer::kBody);
  EXPECT_EQ(command_output(curl + "--socks5-hostname " + proxy + " http://[::1]:" + port6 + "/"), TestServer::kBody);
  // A target that refuses gets the failure reply; the session goes on.
  const auto closed = std::to_string(free_port());
  EXPECT_NE(std::system((curl + "-o /dev/null --socks5 " + proxy + " http://127.0.0.1:" + closed + "/").c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;  // the line follows the reply
  while (app_.stderr_text().find("forwarding failed") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(app_.stderr_text().find("forwarding failed"), std::string::npos);
  EXPECT_EQ(command_output(curl + "--socks5-hostname " + proxy + " http://localhost:" + port + "/"), TestServer::kBody);
}

// A connection to 127.0.0.1:port whose reads and writes give up after 30 s (a missing answer fails a
// test instead of hanging it); -1 when nothing listens there.
int connect_patient(std::uint16_t port) {
  const int fd = connect_to(port);
  const timeval limit{.tv_sec = 30, .tv_usec = 0};
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
  }
  return fd;
}

// Sends `sent` to 127.0.0.1:port, half-closes, and reads to the end; what came back.
std::string echo_through(std::uint16_t port, const std::string& sent) {
  const int fd = connect_patient(port);
  if (fd < 0) return "(no connection)";
  std::jthread writer([&] {
    (void)!::write(fd, sent.data(), sent.size());
    ::shutdown(fd, SHUT_WR);
  });
  std::string got;
  std::array<char, 8192> buf{};
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) got.append(buf.data(), static_cast<std::size_t>(n));
  writer.join();
  ::close(fd);
  return got;
}

// The port the pane said the server chose for the RemoteForward to `target`.
std::optional<std::uint16_t> allocated_port(const std::string& output, const std::string& target) {
  const std::string before = "RemoteForward " + target + ": the server assigned port ";
  const auto at = output.find(before);
  if (at == std::string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(output.substr(at + before.size())));
}

TEST_F(BuiltinForwarding, RemoteForwardsWithAFixedPortAndAChosenOneReachALocalEchoServer) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  TestServer echo(true);
  const auto target = "127.0.0.1:" + std::to_string(echo.port());
  const auto fixed = free_port();  // on the server's side, which is this machine too
  // The chosen port is asked for on 127.0.0.1 alone: on "localhost" the server may take a port that
  // is free for ::1 only, and the test's IPv4 connection would then reach someone else's.
  const auto id = start("rfwd", "  RemoteForward " + std::to_string(fixed) + " " + target +
                                    "\n  RemoteForward 127.0.0.1:0 " + target + "\n");
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id) << app_.stderr_text();
  const auto chosen = allocated_port(page_.pty_output(id), target);
  ASSERT_TRUE(chosen.has_value()) << page_.pty_output(id);
  EXPECT_NE(*chosen, 0);
  const std::string big(300000, 'r');  // many windows' worth, still arriving after the half-close
  for (const auto port : {fixed, *chosen}) {
    SCOPED_TRACE(port);
    for (const std::string& sent : {std::string("ping"), big}) {
      const auto got = echo_through(port, sent);
      EXPECT_TRUE(got == sent + "<end>") << "sent " << sent.size() << " bytes, got " << got.size() << ": "
                                         << got.substr(0, 40) << "\n" << page_.pty_output(id) << sshd_.log_text();
    }
  }
}

TEST_F(BuiltinForwarding, ARemoteForwardWhoseTargetRefusesIsRefusedAndTheSessionGoesOn) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  TestServer echo(true);
  const auto refused = free_port(), working = free_port();
  const auto closed = std::to_string(free_port());
  const auto id = start("rfwd", "  RemoteForward " + std::to_string(refused) + " 127.0.0.1:" + closed +
                                    "\n  RemoteForward " + std::to_string(working) + " 127.0.0.1:" +
                                    std::to_string(echo.port()) + "\n");
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id) << app_.stderr_text();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(echo_through(refused, "lost"), "");
    // sshd hears the open refused as administratively prohibited.
    EXPECT_TRUE(sshd_.wait_for_log("open failed: administratively prohibited", round)) << sshd_.log_text();
    EXPECT_EQ(echo_through(working, "kept"), "kept<end>");
  }
  ASSERT_TRUE(page_.wait_output(id, "$ ", 10s)) << page_.pty_output(id);
  EXPECT_EQ(run_marked(page_, id, "echo still-$((20+1))"), "still-21\r\n");
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// As ssh: a RemoteForward the server refuses is a warning in the pane and the shell opens all the
// same; under ExitOnForwardFailure the connection fails with that line instead.
TEST_F(BuiltinForwarding, ARefusedRemoteForwardWarnsAndTheShellOpensUnlessExitOnForwardFailure) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  struct Case {
    const char* server_line;
    std::string port;  // the RemoteForward's listen port; 0 lets the server choose
    bool exit_on_failure;
  };
  const std::string fixed = std::to_string(free_port());
  const Case cases[] = {
      {"AllowTcpForwarding local", "0", false},
      {"DisableForwarding yes", fixed, false},
      {"AllowTcpForwarding no", fixed, true},
      {"DisableForwarding yes", "0", true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server_line) + ", listen port " + c.port + (c.exit_on_failure ? ", ExitOnForwardFailure" : ""));
    Sshd strict({.config_lines = {c.server_line}});
    const auto alias = "strict" + std::to_string(++row);
    strict.write_client_home(app_.home(), alias);
    std::ofstream(app_.home() / ".ssh" / "config", std::ios::app)
        << "  RemoteForward " << c.port << " 127.0.0.1:9\n" << (c.exit_on_failure ? "  ExitOnForwardFailure yes\n" : "");
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", alias}, {"shellType", "ssh"}});
    if (c.exit_on_failure) {
      ASSERT_TRUE(wait_status(id, "Error")) << page_.pty_output(id);
      EXPECT_TRUE(page_.wait_output(id, "\r\n[Builtin SSH] Remote port forwarding failed for listen port " + c.port +
                                            "\r\n[Builtin SSH] the server refused the request\r\n", 5s))
          << page_.pty_output(id);
      continue;
    }
    ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id) << app_.stderr_text();
    const auto line = "[Builtin SSH] Warning: remote port forwarding failed for listen port " + c.port +
                      ": the server refused the request\r\n";
    EXPECT_EQ(count_of(page_.pty_output(id), line), 1u) << page_.pty_output(id);
    ASSERT_TRUE(page_.wait_output(id, "$ ", 10s)) << page_.pty_output(id);
    EXPECT_EQ(run_marked(page_, id, "echo shell-$((30+3))"), "shell-33\r\n");
  }
}

// A LocalForward or DynamicForward whose connections the server refuses: one line in the pane per
// listener and reason, however often a client tries; the shell goes on.
TEST_F(BuiltinForwarding, ForwardsWhoseChannelsTheServerRefusesSayItOnceInThePane) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  Sshd strict({.config_lines = {"AllowTcpForwarding no"}});
  strict.write_client_home(app_.home(), "web");
  const auto local = free_port(), socks = free_port();
  std::ofstream(app_.home() / ".ssh" / "config", std::ios::app)
      << strict.config_block("closed") << "  LocalForward " << local << " 127.0.0.1:9\n  DynamicForward " << socks << "\n";
  const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
  ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", "closed"}, {"shellType", "ssh"}});
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id);
  const std::string curl = "curl -s -o /dev/null --max-time 10 --socks5 127.0.0.1:" + std::to_string(socks) + " http://127.0.0.1:9/";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(echo_through(local, "refused"), "");
    EXPECT_NE(std::system(curl.c_str()), 0);
    // Each refusal is logged; the pane is told only once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count_of(app_.stderr_text(), "forwarding failed") < 2u * attempt && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(count_of(app_.stderr_text(), "forwarding failed"), 2u * attempt) << app_.stderr_text();
  }
  const auto output = page_.pty_output(id);
  const std::string prohibited = ": administratively prohibited (open failed)\r\n";
  EXPECT_EQ(count_of(output, "[Builtin SSH] Warning: LocalForward 127.0.0.1:" + std::to_string(local) +
                                 " could not open a connection to 127.0.0.1:9" + prohibited), 1u) << output;
  EXPECT_EQ(count_of(output, "[Builtin SSH] Warning: DynamicForward 127.0.0.1:" + std::to_string(socks) +
                                 " could not open a connection to 127.0.0.1:9" + prohibited), 1u) << output;
  ASSERT_TRUE(page_.wait_output(id, "$ ", 10s)) << output;
  EXPECT_EQ(run_marked(page_, id, "echo on-$((50+5))"), "on-55\r\n");
}

// A server that never answers a global request: the wait for the first RemoteForward is bounded,
// the next one does not wait again, and the shell opens with a line for each.
TEST_F(BuiltinForwarding, RemoteForwardsAServerNeverAnswersDoNotHoldTheShellBack) {
  ScriptedSshServer silent({.let_in = true, .ignore_global_requests = true});
  std::filesystem::create_directories(app_.home() / ".ssh");
  std::ofstream(app_.home() / ".ssh" / "known_hosts", std::ios::app) << silent.known_hosts_line() << "\n";
  std::ofstream(app_.home() / ".ssh" / "config", std::ios::app)
      << "Host silent\n  HostName 127.0.0.1\n  Port " << silent.port() << "\n  User anyone\n"
      << "  PreferredAuthentications keyboard-interactive\n  RemoteForward 7001 127.0.0.1:9\n  RemoteForward 7002 127.0.0.1:9\n";
  const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
  ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", "silent"}, {"shellType", "ssh"}});
  auto prompt = page_.wait_event([](const BridgeEvent& e) { return e.name == "builtin-auth-prompt"; }, 20s);
  ASSERT_TRUE(prompt.has_value()) << app_.stderr_text();
  ok("respond_builtin_auth", {{"response", {{"request_id", prompt->payload["request_id"]}, {"secret", "any"}}}});
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id) << app_.stderr_text();
  for (const char* port : {"7001", "7002"}) {
    EXPECT_EQ(count_of(page_.pty_output(id), std::string("[Builtin SSH] Warning: remote port forwarding failed for listen port ") +
                                                 port + ": the server did not answer within 10 s\r\n"), 1u)
        << page_.pty_output(id);
  }
  ASSERT_TRUE(page_.wait_output(id, "scripted shell\r\n", 10s)) << page_.pty_output(id);
  ok("pty_write", {{"paneId", id}, {"data", "still-typing"}});
  EXPECT_TRUE(page_.wait_output(id, "still-typing", 10s)) << page_.pty_output(id);
}

// Whether some socket of this machine is still trying to connect to 127.0.0.1:port.
bool connect_pending_to(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  const auto remote = fmt::format("0100007F:{:04X}", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    if (peer == remote && state == "02") return true;  // SYN_SENT
  }
  return false;
}

// A target that never answers holds only its own connection: the shell goes on meanwhile, and the
// open is refused once the connect's time limit has passed.
TEST_F(BuiltinForwarding, ARemoteForwardTargetThatNeverAnswersLeavesTheTerminalResponsive) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  // A listener that accepts nothing, its one-place queue filled: a further connect waits for an
  // answer that never comes.
  Listener silent;
  ASSERT_EQ(::listen(silent.fd, 0), 0);
  const int filler = connect_to(silent.port);
  ASSERT_GE(filler, 0);
  const auto remote = free_port();
  const auto id = start("rfwd", "  RemoteForward " + std::to_string(remote) + " 127.0.0.1:" + std::to_string(silent.port) + "\n");
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id);
  ASSERT_TRUE(page_.wait_output(id, "$ ", 10s)) << page_.pty_output(id);
  const int fd = connect_patient(remote);
  ASSERT_GE(fd, 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!connect_pending_to(silent.port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(connect_pending_to(silent.port)) << "the target's connect never started";
  EXPECT_EQ(run_marked(page_, id, "echo meanwhile-$((40+2))"), "meanwhile-42\r\n");
  EXPECT_TRUE(connect_pending_to(silent.port)) << "the shell answered only once the target's connect had given up";
  EXPECT_TRUE(sshd_.wait_for_log("open failed: administratively prohibited", 1, 30s)) << sshd_.log_text();
  std::array<char, 16> buf{};
  EXPECT_EQ(::read(fd, buf.data(), buf.size()), 0);
  ::close(fd);
  ::close(filler);
}

TEST_F(BuiltinForwarding, ForwardAgentWithoutASystemAgentFailsThePane) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  const auto id = start("agent", "  ForwardAgent yes\n");
  ASSERT_TRUE(wait_status(id, "Error"));
  EXPECT_TRUE(page_.wait_output(id, "\r\n[Builtin SSH] Cannot connect to the local agent for SSH agent forwarding\r\n", 5s))
      << page_.pty_output(id);
}

// The served brisquel sees a real agent holding one key.
class SystemAgentForwarding : public BuiltinForwarding {
protected:
  SystemAgentForwarding() : BuiltinForwarding(agent().socket().string()) {}
  static SshAgent& agent() {
    static SshAgent a;
    return a;
  }
};

TEST_F(SystemAgentForwarding, TheRemoteShellListsTheSystemAgentsKeys) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  sshd_.write_client_home(app_.home(), "web");
  const auto key = app_.tmp_dir() / "agent_key";
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -C forwarded-key -N '' -f '" + key.string() + "'").c_str()), 0);
  agent().add(key);
  const auto id = start("agent", "  ForwardAgent yes\n");
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id);
  ASSERT_TRUE(page_.wait_output(id, "$ ", 10s));
  const auto listed = run_marked(page_, id, "ssh-add -l");
  const auto fingerprint = command_output("ssh-keygen -lf '" + key.string() + ".pub'");
  EXPECT_NE(listed.find(fingerprint.substr(0, fingerprint.find(' ', 5))), std::string::npos) << listed;
  EXPECT_NE(listed.find("forwarded-key"), std::string::npos) << listed;
  // Without ForwardAgent the server's agent channels are refused: no agent in the shell.
  const auto plain = start("plain", "");
  ASSERT_TRUE(wait_status(plain, "Connected"));
  ASSERT_TRUE(page_.wait_output(plain, "$ ", 10s));
  EXPECT_EQ(run_marked(page_, plain, "echo agent:${SSH_AUTH_SOCK:-none}"), "agent:none\r\n");
}

}  // namespace
}  // namespace bq::test
