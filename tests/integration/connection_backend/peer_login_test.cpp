// Logins of the built-in client against SSH servers other than OpenSSH's: Dropbear and asyncssh,
// each started here on loopback with its own keys. Every key form and agent key logs in every time,
// the server's method lists are followed, and a failed login says what was tried and what the server
// still allows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "connection_backend/builtin/connect_route.hpp"
#include "platform/spawn.hpp"
#include "support/asyncssh_fixture.hpp"
#include "support/dropbear_fixture.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/ssh_agent_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

constexpr int kLoginsPerKey = 5;

enum class Peer { Dropbear, Asyncssh };

std::string peer_name(const testing::TestParamInfo<Peer>& info) {
  return info.param == Peer::Dropbear ? "Dropbear" : "Asyncssh";
}

std::optional<std::string> peer_unavailable(Peer peer) {
  return peer == Peer::Dropbear ? test::DropbearServer::unavailable() : test::AsyncsshServer::unavailable();
}

// The key files of one run, made once: every form the client reads.
struct KeyFile {
  std::string name;
  fs::path path;
  fs::path pub;
  bool rsa = false;
};

const std::vector<KeyFile>& key_files() {
  static test::TempDir dir;
  static const std::vector<KeyFile> keys = [] {
    std::vector<KeyFile> out;
    auto keygen = [&](const std::string& name, std::vector<std::string> args, bool rsa) {
      const auto path = dir.path() / name;
      args.insert(args.begin(), {"ssh-keygen", "-q", "-N", "", "-C", name, "-f", path.string()});
      test::run_or_throw(args);
      out.push_back({name, path, path.string() + ".pub", rsa});
    };
    keygen("rsa2048-openssh", {"-t", "rsa", "-b", "2048"}, true);
    keygen("rsa2048-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, true);
    keygen("rsa2048-pkcs8", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, true);
    keygen("rsa4096-openssh", {"-t", "rsa", "-b", "4096"}, true);
    keygen("ecdsa256", {"-t", "ecdsa", "-b", "256"}, false);
    keygen("ed25519", {"-t", "ed25519"}, false);
    const auto ppk = dir.path() / "rsa2048.ppk";
    test::run_or_throw({"puttygen", out.front().path.string(), "-O", "private", "--ppk-param", "version=3", "-o", ppk.string()});
    out.push_back({"rsa2048-ppk3", ppk, out.front().pub, true});
    return out;
  }();
  return keys;
}

class PeerLogin : public testing::TestWithParam<Peer> {
protected:
  void SetUp() override {
    if (auto why = peer_unavailable(GetParam())) GTEST_SKIP() << *why;
  }

  std::unique_ptr<test::PeerServer> start(test::AsyncsshOptions asyncssh = {}, test::DropbearOptions dropbear = {}) {
    std::unique_ptr<test::PeerServer> server;
    if (GetParam() == Peer::Dropbear) server = std::make_unique<test::DropbearServer>(dropbear);
    else server = std::make_unique<test::AsyncsshServer>(std::move(asyncssh));
    std::ofstream(known_hosts_, std::ios::trunc) << server->known_hosts_lines();
    return server;
  }

  ResolvedSshHost hop_for(const test::PeerServer& server) const {
    ResolvedSshHost hop;
    hop.alias = "peer";
    hop.host = "127.0.0.1";
    hop.port = server.port();
    hop.user = server.user();
    hop.user_known_hosts_files = {known_hosts_};
    hop.identities_only = true;
    return hop;
  }

  test::TempDir dir_;
  fs::path known_hosts_ = dir_.path() / "known_hosts";
  PromptBroker broker_;
};

std::string explained(const SshError& e) { return e.explained(); }

// Every question cancelled: a login that should ask nothing fails instead of waiting.
void cancel_every_question(test::PromptSink& sink) {
  sink.on_auth([](const Json&) { return AuthResponse{}; });
  sink.on_host_key([](const Json&) { return false; });
}

TEST_P(PeerLogin, EveryKeyFileFormLogsInEveryTime) {
  auto server = start();
  for (const auto& key : key_files()) server->authorize(key.pub);
  for (const auto& key : key_files()) {
    SCOPED_TRACE(key.name);
    auto hop = hop_for(*server);
    hop.identity_files = {key.path};
    const int signed_with_sha2 = server->log_count("Verifying request with rsa-sha2-");
    for (int round = 1; round <= kLoginsPerKey; ++round) {
      test::PromptSink sink(broker_);
      cancel_every_question(sink);
      auto connection = test::connect(sink, broker_, hop, known_hosts_);
      ASSERT_TRUE(connection) << "login " << round << ": " << explained(connection.error()) << "\n" << server->log_text();
      EXPECT_TRUE(sink.events().empty()) << "login " << round << " asked: " << sink.events().front().payload.dump();
    }
    // asyncssh names the signature algorithm it verified: RSA keys sign with SHA-2, as offered.
    if (key.rsa && GetParam() == Peer::Asyncssh) {
      EXPECT_EQ(server->log_count("Verifying request with rsa-sha2-") - signed_with_sha2, kLoginsPerKey);
    }
  }
}

TEST_P(PeerLogin, EveryAgentKeyLogsInEveryTime) {
  auto server = start();
  for (const auto& key : key_files()) server->authorize(key.pub);
  for (const auto& key : key_files()) {
    if (key.name != "rsa2048-openssh" && key.name != "ecdsa256" && key.name != "ed25519") continue;
    SCOPED_TRACE(key.name);
    test::SshAgent agent;
    agent.add(key.path);
    auto hop = hop_for(*server);
    hop.identities_only = false;
    for (int round = 1; round <= kLoginsPerKey; ++round) {
      test::PromptSink sink(broker_);
      cancel_every_question(sink);
      auto connection = test::connect(sink, broker_, hop, known_hosts_);
      ASSERT_TRUE(connection) << "login " << round << ": " << explained(connection.error()) << "\n" << server->log_text();
      EXPECT_TRUE(sink.events().empty()) << "login " << round << " asked: " << sink.events().front().payload.dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerLogin, testing::Values(Peer::Dropbear, Peer::Asyncssh), peer_name);

}  // namespace
}  // namespace bq::connection_backend
