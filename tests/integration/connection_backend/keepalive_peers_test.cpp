// Keep-alives of a built-in connection against the servers users meet (OpenSSH, Dropbear, asyncssh,
// tinysshd): each answers them, so an idle connection outlives interval x (count + 1) twice over.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/asyncssh_fixture.hpp"
#include "support/dropbear_fixture.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/tinysshd_fixture.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

struct PeerCase {
  const char* name;
  std::function<std::optional<std::string>()> unavailable;
  std::function<std::unique_ptr<test::PeerServer>()> start;
};

template <class Server>
PeerCase peer(const char* name) {
  return {name, [] { return Server::unavailable(); }, [] { return std::make_unique<Server>(); }};
}

// Waits `idle` for the connection to end; its end reason, or none when it lasted.
std::optional<std::string> ends_within(BuiltinConnection& connection, std::chrono::milliseconds idle) {
  const auto deadline = std::chrono::steady_clock::now() + idle;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto reason = connection.worker().end_reason()) return reason;
    std::this_thread::sleep_for(50ms);
  }
  return connection.worker().end_reason();
}

TEST(KeepAlivePeers, EveryServerAnswersTheKeepAlivesOfAnIdleConnection) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const PeerCase peers[] = {
      peer<test::DropbearServer>("Dropbear"),
      peer<test::AsyncsshServer>("asyncssh"),
      peer<test::TinysshServer>("tinysshd"),
  };
  // interval 1 s, count 3: keep-alives left unanswered end the connection after 4 s; a server
  // merely slow under load still answers one of them in time.
  const auto idle = 8s;
  const auto check = [&](const ResolvedSshHost& base, const std::filesystem::path& known_hosts) {
    auto hop = base;
    hop.server_alive_interval = 1;
    hop.server_alive_count_max = 3;
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    PromptBroker broker;
    test::PromptSink sink(broker);
    auto connection = test::connect(sink, broker, hop, known_hosts);
    ASSERT_TRUE(connection) << debug_form(connection.error());
    EXPECT_EQ(ends_within(**connection, idle), std::nullopt);
    auto channel = (*connection)->open_session_channel(false);
    EXPECT_TRUE(channel) << debug_form(channel.error());  // still serving
  };
  {
    SCOPED_TRACE("OpenSSH");
    test::TempDir dir;
    test::Sshd sshd;
    check(test::hop_for(sshd, "alive", dir.path() / "known_hosts"), dir.path() / "known_hosts");
  }
  for (const auto& p : peers) {
    SCOPED_TRACE(p.name);
    if (auto why = p.unavailable()) {
      ADD_FAILURE() << *why;
      continue;
    }
    test::TempDir dir;
    auto server = p.start();
    std::ofstream(dir.path() / "known_hosts") << server->known_hosts_lines();
    auto hop = test::peer_hop(*server, "alive", dir.path() / "known_hosts");
    hop.identity_files = {server->client_key()};
    hop.identities_only = true;
    check(hop, dir.path() / "known_hosts");
  }
}

}  // namespace
}  // namespace bq::connection_backend
