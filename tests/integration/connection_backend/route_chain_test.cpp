// The route through jump hosts over real sshd instances: each hop's host key and login, failures named
// by hop and stage with the earlier hops closed, the connection's channels usable by other areas,
// ConnectTimeout, and a pane closed while a prompt waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/loopback.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// sshd logs one of these when a client's connection ends, before or after login.
bool wait_session_ended(const test::Sshd& sshd, int count = 1) {
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    const auto log = sshd.log_text();
    int ends = 0;
    for (const std::string needle : {"Disconnected from", "Connection closed by", "Connection reset by"}) {
      for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++ends;
    }
    if (ends >= count) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Chain {
  test::TempDir dir;
  std::vector<std::unique_ptr<test::Sshd>> servers;
  ResolvedSshHost target;

  // Servers for jump hosts and the target; each hop logs in with its own key and keeps its own
  // known_hosts file, which starts empty.
  explicit Chain(std::vector<test::SshdOptions> options) {
    std::vector<ResolvedSshHost> jumps;
    for (std::size_t i = 0; i < options.size(); ++i) {
      servers.push_back(std::make_unique<test::Sshd>(options[i]));
      const auto key = dir.path() / fmt::format("hop{}_key", i + 1);
      test::make_key(key, "");
      servers.back()->authorize(key.string() + ".pub");
      auto hop = test::hop_for(*servers.back(), i + 1 == options.size() ? "target" : fmt::format("jump{}", i + 1),
                               dir.path() / fmt::format("known_hosts{}", i + 1));
      hop.identity_files = {key};
      if (i + 1 == options.size()) {
        target = hop;
      } else {
        jumps.push_back(hop);
      }
    }
    target.proxy_jump = std::move(jumps);
  }
  test::Sshd& server(std::size_t hop) { return *servers.at(hop - 1); }
};

TEST(RouteChain, TwoJumpHostsEachCheckedAndAuthenticatedAndChannelsUsable) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  Chain chain({{}, {}, {}});
  PromptBroker broker;
  test::PromptSink sink(broker);
  sink.on_host_key([](const Json&) { return true; });
  ::testing::internal::CaptureStderr();
  auto connection = test::connect(sink, broker, chain.target, chain.dir.path() / "unused_known_hosts");
  const auto log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(connection) << debug_form(connection.error()) << log;

  // One host-key prompt per hop, in route order, each hop's key recorded in its own file. Each names
  // the connection's alias, and the jump host whose key it is, if any.
  std::vector<int> ports;
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& event : sink.events()) {
    if (event.name != "builtin-host-key-prompt") continue;
    ports.push_back(event.payload["info"]["port"]);
    names.emplace_back(event.payload["alias"], event.payload["hop"]);
  }
  EXPECT_EQ(ports, (std::vector<int>{chain.server(1).port(), chain.server(2).port(), chain.server(3).port()}));
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"target", "jump1"}, {"target", "jump2"}, {"target", ""}}));
  for (int hop = 1; hop <= 3; ++hop) {
    EXPECT_TRUE(fs::file_size(chain.dir.path() / fmt::format("known_hosts{}", hop)) > 0) << hop;
  }
  EXPECT_FALSE(fs::exists(chain.dir.path() / "unused_known_hosts"));
  test::expect_lines_in_order(log, {"route hop=1/3 alias=jump1", "route hop=1/3 authenticated", "route hop=2/3 alias=jump2",
                                    "route hop=2/3 authenticated", "route hop=3/3 alias=target", "route hop=3/3 authenticated"});
  // Another area's use: a session channel with the sftp subsystem, bytes both ways.
  auto channel = (*connection)->open_session_channel(false);
  ASSERT_TRUE(channel) << debug_form(channel.error());
  ASSERT_TRUE((*connection)->request_subsystem(channel->id, "sftp"));
  const unsigned char init[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};  // SSH_FXP_INIT, version 3
  ASSERT_EQ(::write(channel->fd.get(), init, sizeof init), static_cast<ssize_t>(sizeof init));
  unsigned char reply[5] = {};
  std::size_t got = 0;
  while (got < sizeof reply) {
    const auto n = ::read(channel->fd.get(), reply + got, sizeof reply - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(reply[4], 2);  // SSH_FXP_VERSION

  // Releasing the last hop closes the whole chain.
  channel->fd.reset();
  connection->reset();
  for (int hop = 1; hop <= 3; ++hop) EXPECT_TRUE(wait_session_ended(chain.server(hop))) << hop;
}

TEST(RouteChain, FailuresNameHopAndStageAndCloseEarlierHops) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  {
    SCOPED_TRACE("PermitOpen none on the middle hop");
    Chain chain({{}, {.config_lines = {"PermitOpen none"}}, {}});
    PromptBroker broker;
    test::PromptSink sink(broker);
    sink.on_host_key([](const Json&) { return true; });
    auto connection = test::connect(sink, broker, chain.target, chain.dir.path() / "known_hosts");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SshErrorKind::Connection);
    EXPECT_EQ(connection.error().message, "SSH経路 3/3 (target) のdirect-tcpipに失敗しました");
    // The hop that refused is named, with the reason's meaning and no channel numbers.
    EXPECT_EQ(connection.error().detail,
              "踏み台ホスト jump2 が先へのチャネルを開くことを拒否しました: administratively prohibited (open failed)");
    EXPECT_TRUE(wait_session_ended(chain.server(1)));
    EXPECT_TRUE(wait_session_ended(chain.server(2)));
  }
  {
    SCOPED_TRACE("the target's key rejected behind one jump host");
    Chain chain({{}, {}});
    PromptBroker broker;
    test::PromptSink sink(broker);
    const int target_port = chain.server(2).port();
    sink.on_host_key([&](const Json& p) { return p["info"]["port"] != target_port; });
    auto connection = test::connect(sink, broker, chain.target, chain.dir.path() / "known_hosts");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SshErrorKind::HostKeyRejected);
    EXPECT_EQ(connection.error().message, "SSH経路 2/2 (target): SSHホスト鍵が拒否されました");
    EXPECT_EQ(connection.error().detail, std::nullopt);
    EXPECT_TRUE(wait_session_ended(chain.server(1)));
    EXPECT_FALSE(fs::exists(chain.dir.path() / "known_hosts2"));
  }
  {
    SCOPED_TRACE("nothing listens on the first hop");
    ResolvedSshHost hop;
    hop.alias = "closed";
    hop.host = "127.0.0.1";
    hop.port = 1;
    PromptBroker broker;
    test::PromptSink sink(broker);
    auto connection = test::connect(sink, broker, hop, "/nonexistent/known_hosts");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SshErrorKind::Connection);
    EXPECT_EQ(connection.error().message, "SSH経路 1/1 (closed) のTCP/SSH handshakeに失敗しました");
    // The cause is named, not only the library's text.
    EXPECT_EQ(connection.error().detail, "127.0.0.1:1 に接続を拒否されました");
  }
}

// A TCP listener that accepts (in the kernel's backlog) and never says a word.
using SilentListener = test::LoopbackListener;

TEST(RouteTimeout, ConnectTimeoutCoversBannerAndHostKeyPromptNotPasswordPrompt) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::TempDir dir;
  {
    SCOPED_TRACE("no banner");
    SilentListener silent;
    ResolvedSshHost hop;
    hop.alias = "silent";
    hop.host = "127.0.0.1";
    hop.port = silent.port;
    hop.connect_timeout = 1;
    PromptBroker broker;
    test::PromptSink sink(broker);
    const auto start = Clock::now();
    auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
    const auto took = Clock::now() - start;
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, "SSH経路 1/1 (silent) のTCP/SSH handshakeに失敗しました");
    EXPECT_EQ(connection.error().detail, "SSH接続がタイムアウトしました");
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 5s);
  }
  test::Sshd sshd;
  {
    SCOPED_TRACE("a host-key prompt left open");
    auto hop = test::hop_for(sshd, "asks", dir.path() / "known_hosts");
    hop.connect_timeout = 1;
    PromptBroker broker;
    test::PromptSink sink(broker);  // answers nothing
    auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SshErrorKind::Connection);
    EXPECT_EQ(connection.error().detail, "SSH接続がタイムアウトしました");
    ASSERT_EQ(sink.events().size(), 1u);
    const auto id = sink.events()[0].payload["request_id"].get<std::uint64_t>();
    auto late = broker.respond_host_key({id, true});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "SSH接続は既に終了しています");
    EXPECT_TRUE(wait_session_ended(sshd));
  }
  {
    SCOPED_TRACE("ConnectTimeout 0 is no limit");
    auto hop = test::hop_for(sshd, "zero", dir.path() / "known_hosts");
    hop.connect_timeout = 0;
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    PromptBroker broker;
    test::PromptSink sink(broker);
    auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
    EXPECT_TRUE(connection) << debug_form(connection.error());
  }
  if (!sshd.privileged()) {
    std::cout << "[  SKIPPED PART ] password prompt past ConnectTimeout: needs the root sshd (PAM logins)\n";
    return;
  }
  {
    SCOPED_TRACE("a password prompt answered after ConnectTimeout");
    auto hop = test::hop_for(sshd, "slow", dir.path() / "known_hosts");
    // The login's own steps (a PAM check on a loaded machine among them) must fit in ConnectTimeout;
    // only the time the prompt stands open is left out of it.
    hop.connect_timeout = 4;
    hop.identity_files.clear();
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    PromptBroker broker;
    test::PromptSink sink(broker);  // the test answers itself
    std::jthread answer([&] {
      ASSERT_TRUE(sink.wait_for_events(1));
      std::this_thread::sleep_for(5s);  // longer than ConnectTimeout, on purpose
      const auto id = sink.events()[0].payload["request_id"].get<std::uint64_t>();
      EXPECT_TRUE(broker.respond_auth({id, test::Sshd::password(), false}));
    });
    auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
    EXPECT_TRUE(connection) << debug_form(connection.error());
  }
}

TEST(RouteClose, ClosingMidPromptEndsTheAttemptAndEveryHop) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  struct Row {
    std::string name;
    bool password_prompt;  // else the target's host-key prompt
  };
  for (const Row& row : {Row{"host-key prompt on hop 2", false}, Row{"password prompt on hop 2", true}}) {
    SCOPED_TRACE(row.name);
    Chain chain({{}, {}});
    if (row.password_prompt && !chain.server(2).privileged()) {
      std::cout << "[  SKIPPED ROW ] " << row.name << ": needs the root sshd (PAM logins)\n";
      continue;
    }
    PromptBroker broker;
    test::PromptSink sink(broker);
    const int jump_port = chain.server(1).port();
    // The jump host's key is accepted; the target's prompt (host key, or password) stays open.
    sink.on_host_key([&](const Json& p) -> std::optional<bool> {
      if (p["info"]["port"] == jump_port || row.password_prompt) return true;
      return std::nullopt;
    });
    if (row.password_prompt) chain.target.identity_files.clear();
    std::stop_source close_pane;
    std::optional<std::expected<std::unique_ptr<BuiltinConnection>, SshError>> result;
    Clock::time_point ended;
    std::jthread attempt([&] {
      result.emplace(test::connect(sink, broker, chain.target, chain.dir.path() / "known_hosts", close_pane.get_token()));
      ended = Clock::now();
    });
    const auto prompts_before = row.password_prompt ? 3u : 2u;  // host keys, then the password prompt
    ASSERT_TRUE(sink.wait_for_events(prompts_before));
    const auto waiting = sink.events().back();
    const auto stopped_at = Clock::now();
    close_pane.request_stop();
    attempt.join();
    EXPECT_LT(ended - stopped_at, 1s);
    ASSERT_TRUE(result && !*result);
    EXPECT_TRUE(result->error().message.starts_with(row.password_prompt ? "SSH経路 2/2 (target) のauthentication"
                                                                        : "SSH経路 2/2 (target) のSSH handshake"))
        << result->error().message;
    EXPECT_TRUE(wait_session_ended(chain.server(1)));
    EXPECT_TRUE(wait_session_ended(chain.server(2)));
    // The withdrawn prompt's answer finds nobody.
    const auto id = waiting.payload["request_id"].get<std::uint64_t>();
    auto late = row.password_prompt ? broker.respond_auth({id, std::string("x"), false}) : broker.respond_host_key({id, true});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "SSH接続は既に終了しています");
  }
}

}  // namespace
}  // namespace bq::connection_backend

namespace bq::connection_backend {
namespace {

// A TCP relay in front of sshd that can go silent: it keeps both sockets open but stops moving bytes,
// as a dead network path does.
class FreezableRelay {
public:
  explicit FreezableRelay(std::uint16_t target_port) : target_port_(target_port) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  std::uint16_t port() const { return listener_.port; }
  void freeze() { frozen_ = true; }

private:
  void run(std::stop_token stop) {
    const int client = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = test::connect_loopback(target_port_);
    if (server < 0) return;
    char buffer[16384];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0 || frozen_) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        (void)!::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(client);
    ::close(server);
  }

  SilentListener listener_;
  std::uint16_t target_port_;
  std::atomic<bool> frozen_{false};
  std::jthread thread_;  // keep last
};

TEST(RouteKeepAlive, UnansweredKeepAlivesEndTheConnection) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::TempDir dir;
  test::Sshd sshd;
  FreezableRelay relay(sshd.port());
  auto hop = test::hop_for(sshd, "alive", dir.path() / "known_hosts");
  hop.port = relay.port();
  hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
  hop.server_alive_interval = 1;
  hop.server_alive_count_max = 2;
  PromptBroker broker;
  test::PromptSink sink(broker);
  auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
  ASSERT_TRUE(connection) << debug_form(connection.error());
  auto channel = (*connection)->open_session_channel(false);
  ASSERT_TRUE(channel);
  ASSERT_TRUE((*connection)->request_subsystem(channel->id, "sftp"));

  // While the server answers, keep-alives keep the connection: nothing ends within three intervals.
  pollfd p{channel->fd.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 3500), 0);
  EXPECT_FALSE((*connection)->worker().end_reason());

  relay.freeze();
  p = {channel->fd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 15000), 1);
  char byte;
  EXPECT_LE(::read(channel->fd.get(), &byte, 1), 0);  // the stream ends with the connection
  EXPECT_EQ((*connection)->worker().end_reason(), "Keepalive timeout");
}

}  // namespace
}  // namespace bq::connection_backend
