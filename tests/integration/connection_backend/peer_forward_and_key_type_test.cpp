// Forwarding refusals and host keys of another type against other SSH implementations (Dropbear,
// asyncssh), at the route: a RemoteForward such a server refuses fails at once with the reason, not
// after a wait; a server with several key types shows the one known_hosts holds; one that offers none
// of the known types gets the prompt that names the known key.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "base/interface_language.hpp"
#include "support/asyncssh_fixture.hpp"
#include "support/dropbear_fixture.hpp"
#include "support/loopback.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

struct Peer {
  const char* name;
  std::function<std::optional<std::string>()> unavailable;
  // A server with these host key types and forwarding refused.
  std::function<std::unique_ptr<test::PeerServer>(std::vector<std::string> key_types)> start;
};

const Peer kPeers[] = {
    {"Dropbear", [] { return test::DropbearServer::unavailable(); },
     [](std::vector<std::string> types) -> std::unique_ptr<test::PeerServer> {
       return std::make_unique<test::DropbearServer>(
           test::DropbearOptions{.password = false, .forwarding = false, .host_key_types = std::move(types)});
     }},
    {"asyncssh", [] { return test::AsyncsshServer::unavailable(); },
     [](std::vector<std::string> types) -> std::unique_ptr<test::PeerServer> {
       return std::make_unique<test::AsyncsshServer>(test::AsyncsshOptions{.host_key_types = std::move(types)});
     }},
};

ResolvedSshHost hop_to(const test::PeerServer& server, const fs::path& known_hosts) {
  auto hop = test::peer_hop(server, "peer", known_hosts);
  hop.identity_files = {server.client_key()};
  hop.identities_only = true;
  hop.preferred_authentications = {"publickey"};
  return hop;
}

// The known_hosts lines of `server` whose key type is `algorithm`.
std::string lines_of_type(const test::PeerServer& server, const std::string& algorithm) {
  std::istringstream lines(server.known_hosts_lines());
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.find(" " + algorithm + " ") != std::string::npos) kept += line + "\n";
  }
  return kept;
}

TEST(PeerServers, ARefusedRemoteForwardFailsAtOnceWithTheReason) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const base::ScopedLanguage english(base::Language::English);
  for (const auto& peer : kPeers) {
    SCOPED_TRACE(peer.name);
    if (auto why = peer.unavailable()) {
      std::printf("skipped %s: %s\n", peer.name, why->c_str());
      continue;
    }
    auto server = peer.start({"ed25519"});
    test::TempDir dir;
    const auto known = dir.path() / "known_hosts";
    std::ofstream(known) << server->known_hosts_lines();
    PromptBroker broker;
    test::PromptSink sink(broker);
    auto connection = test::connect(sink, broker, hop_to(*server, known), known);
    ASSERT_TRUE(connection) << debug_form(connection.error()) << server->log_text();
    auto port = (*connection)->request_remote_forward({"localhost", "127.0.0.1", test::free_loopback_port(), 9});
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().kind, SshErrorKind::Channel);
    // The refusal itself, not the time limit for a server that says nothing ("did not answer within").
    EXPECT_EQ(port.error().detail.value_or(""), "the server refused the request") << debug_form(port.error());
    // The connection goes on: a channel still opens.
    EXPECT_TRUE((*connection)->open_session_channel(false)) << server->log_text();
  }
}

TEST(PeerServers, TheKnownKeyTypeIsShownAndAMissingOneIsNamedInThePrompt) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  for (const auto& peer : kPeers) {
    SCOPED_TRACE(peer.name);
    if (auto why = peer.unavailable()) {
      std::printf("skipped %s: %s\n", peer.name, why->c_str());
      continue;
    }
    test::TempDir dir;
    const auto known = dir.path() / "known_hosts";
    {
      // Two key types, the second one known: it is the one shown, without a question.
      auto server = peer.start({"ed25519", "rsa"});
      std::ofstream(known, std::ios::trunc) << lines_of_type(*server, "ssh-rsa");
      PromptBroker broker;
      test::PromptSink sink(broker);
      sink.on_host_key([](const Json&) { return false; });
      auto connection = test::connect(sink, broker, hop_to(*server, known), known);
      EXPECT_TRUE(connection) << debug_form(connection.error()) << server->log_text();
      EXPECT_TRUE(sink.events().empty());
    }
    {
      // Only RSA offered, an ed25519 key known for the host (another one's, hashed): the prompt names it.
      auto server = peer.start({"rsa"});
      const auto other = dir.path() / "other_ed25519";
      test::make_key(other, "");
      std::string type, blob;
      std::ifstream(other.string() + ".pub") >> type >> blob;
      std::ofstream(known, std::ios::trunc) << "[127.0.0.1]:" << server->port() << " " << type << " " << blob << "\n";
      ASSERT_EQ(std::system(("ssh-keygen -q -H -f '" + known.string() + "' >/dev/null 2>&1").c_str()), 0);
      PromptBroker broker;
      test::PromptSink sink(broker);
      sink.on_host_key([](const Json&) { return false; });
      EXPECT_FALSE(test::connect(sink, broker, hop_to(*server, known), known));
      ASSERT_EQ(sink.events().size(), 1u);
      const Json info = sink.events()[0].payload["info"];
      EXPECT_EQ(info["algorithm"], "ssh-rsa");
      ASSERT_EQ(info["other_known_keys"].size(), 1u) << info.dump();
      EXPECT_EQ(info["other_known_keys"][0]["algorithm"], "ssh-ed25519");
      EXPECT_EQ(info["other_known_keys"][0]["fingerprint"], test::ssh_keygen_fingerprint(other.string() + ".pub"));
    }
  }
}

}  // namespace
}  // namespace bq::connection_backend
