// Logins of the built-in client against SSH servers other than OpenSSH's: Dropbear and asyncssh,
// each started here on loopback with its own keys. Every key form and agent key logs in every time,
// the server's method lists are followed, and a failed login says what was tried and what the server
// still allows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "connection_backend/builtin/connect_route.hpp"
#include "platform/spawn.hpp"
#include "support/asyncssh_fixture.hpp"
#include "support/dropbear_fixture.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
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

// Every question cancelled: a login that should ask nothing fails instead of waiting.
void cancel_every_question(test::PromptSink& sink) {
  sink.on_auth([](const Json&) { return AuthResponse{}; });
  sink.on_host_key([](const Json&) { return false; });
}

// Answers every login question with `secret` and keeps each question's payload.
void answer_every_question(test::PromptSink& sink, std::vector<Json>& asked, std::string secret) {
  sink.on_auth([&asked, secret](const Json& prompt) -> std::optional<AuthResponse> {
    asked.push_back(prompt);
    return AuthResponse{0, secret, false};
  });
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
    auto hop = test::peer_hop(server, "peer", known_hosts_);
    hop.identities_only = true;
    return hop;
  }

  // Logs in kLoginsPerKey times, each without a question. asyncssh names the signature algorithm it
  // verified: an RSA key signs with SHA-2 every time, as the server offers it.
  void logs_in_every_time(const test::PeerServer& server, const ResolvedSshHost& hop, bool rsa) {
    const int signed_with_sha2 = server.log_count("Verifying request with rsa-sha2-");
    for (int round = 1; round <= kLoginsPerKey; ++round) {
      test::PromptSink sink(broker_);
      cancel_every_question(sink);
      auto connection = test::connect(sink, broker_, hop, known_hosts_);
      ASSERT_TRUE(connection) << "login " << round << ": " << connection.error().explained() << "\n" << server.log_text();
      EXPECT_TRUE(sink.events().empty()) << "login " << round << " asked: " << sink.events().front().payload.dump();
    }
    if (rsa && GetParam() == Peer::Asyncssh) {
      EXPECT_EQ(server.log_count("Verifying request with rsa-sha2-") - signed_with_sha2, kLoginsPerKey);
    }
  }

  test::TempDir dir_;
  fs::path known_hosts_ = dir_.path() / "known_hosts";
  PromptBroker broker_;
};

TEST_P(PeerLogin, EveryKeyFileFormLogsInEveryTime) {
  auto server = start();
  for (const auto& key : key_files()) server->authorize(key.pub);
  for (const auto& key : key_files()) {
    SCOPED_TRACE(key.name);
    auto hop = hop_for(*server);
    hop.identity_files = {key.path};
    logs_in_every_time(*server, hop, key.rsa);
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
    logs_in_every_time(*server, hop, key.rsa);
  }
}

// A PuTTY key of format version 2 is never read: it is said so, and its pass phrase is not asked. A
// server that then offers a password, whose question the user cancels, still hears why the key was
// not used: the cancelled question is not all the pane says.
TEST_P(PeerLogin, APuttyKeyOfVersionTwoIsSaidToBeUnsupportedWithoutAPassPhraseQuestion) {
  auto server = start({.password = "pw"});
  const auto& rsa = key_files().front();
  server->authorize(rsa.pub);
  const auto ppk2 = dir_.path() / "old.ppk";
  const auto passphrase_file = dir_.path() / "passphrase";
  std::ofstream(passphrase_file) << "ppk pass\n";
  test::run_or_throw({"puttygen", rsa.path.string(), "-O", "private", "--ppk-param", "version=2", "--new-passphrase",
                      passphrase_file.string(), "-o", ppk2.string()});
  const std::string unsupported = ppk2.string() + " はPuTTY鍵形式のバージョン 2 で、対応していません。"
                                  "\"puttygen key.ppk -O private-openssh -o key\" で変換するか、PPKバージョン3で保存してください";
  struct Case { const char* name; std::vector<std::string> methods; SshErrorKind kind; std::vector<std::string> asked; };
  const Case cases[] = {
      {"public keys only", {"publickey"}, SshErrorKind::Authentication, {}},
      {"a password question after it, cancelled", {"publickey", "password"}, SshErrorKind::AuthenticationCancelled, {"password"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hop = hop_for(*server);
    hop.identity_files = {ppk2};
    hop.preferred_authentications = c.methods;
    test::PromptSink sink(broker_);
    cancel_every_question(sink);
    auto connection = test::connect(sink, broker_, hop, known_hosts_);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, c.kind) << connection.error().explained();
    std::vector<std::string> asked;
    for (const auto& e : sink.events()) asked.push_back(e.payload["kind"].get<std::string>());
    EXPECT_EQ(asked, c.asked);
    const auto detail = connection.error().detail.value_or("");
    EXPECT_NE(detail.find(unsupported), std::string::npos) << detail;
    if (c.kind == SshErrorKind::AuthenticationCancelled) EXPECT_TRUE(detail.starts_with("SSH認証がキャンセルされました: ")) << detail;
  }
}

// A host key refused at the question, or changed since known_hosts took it, is the headline of the
// failure, with what the user needs after it.
TEST_P(PeerLogin, ARefusedOrChangedHostKeyIsTheHeadline) {
  auto server = start();
  auto hop = hop_for(*server);
  hop.identity_files = {server->client_key()};
  {
    SCOPED_TRACE("refused at the question");
    std::ofstream(known_hosts_, std::ios::trunc) << "";
    test::PromptSink sink(broker_);
    cancel_every_question(sink);
    auto connection = test::connect(sink, broker_, hop, known_hosts_);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, SshErrorKind::HostKeyRejected);
    EXPECT_EQ(connection.error().message, "SSH経路 1/1 (peer): SSHホスト鍵が拒否されました");
  }
  {
    SCOPED_TRACE("changed");
    const auto stranger = dir_.path() / "stranger";
    test::generate_key(stranger, "ed25519");
    std::ifstream pub(stranger.string() + ".pub");
    std::string type, blob;
    pub >> type >> blob;
    std::ofstream(known_hosts_, std::ios::trunc) << "[127.0.0.1]:" << server->port() << " " << type << " " << blob << "\n";
    test::PromptSink sink(broker_);
    cancel_every_question(sink);
    auto connection = test::connect(sink, broker_, hop, known_hosts_);
    ASSERT_FALSE(connection);
    EXPECT_TRUE(sink.events().empty());
    EXPECT_EQ(connection.error().kind, SshErrorKind::HostKeyChanged);
    EXPECT_EQ(connection.error().message, "SSH経路 1/1 (peer): SSHホスト鍵がknown_hostsの登録内容と一致しません");
    const auto detail = connection.error().detail.value_or("");
    for (const auto& part : {test::ssh_keygen_fingerprint(stranger.string() + ".pub"),
                             test::ssh_keygen_fingerprint(server->host_key_pubs().front()),
                             known_hosts_.string() + " の 1 行目"}) {
      EXPECT_NE(detail.find(part), std::string::npos) << part << " in " << detail;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerLogin, testing::Values(Peer::Dropbear, Peer::Asyncssh), peer_name);

// Answers by the question's last line, as a person reading it would; records what was asked.
struct Answers {
  std::map<std::string, std::string> by_question;
  std::vector<Json> asked;
  std::optional<AuthResponse> operator()(const Json& prompt) {
    asked.push_back(prompt);
    const auto message = prompt.value("message", std::string());
    const auto question = message.substr(message.rfind('\n') + 1);
    const auto found = by_question.find(question);
    if (found == by_question.end()) return AuthResponse{};
    return AuthResponse{0, found->second, false};
  }
};

std::vector<std::string> kinds(const std::vector<Json>& prompts) {
  std::vector<std::string> out;
  for (const auto& p : prompts) out.push_back(p.value("kind", std::string()));
  return out;
}

// The usual one-time-code setup: public keys and keyboard-interactive only (two rounds, three
// questions). Without an accepted key the login goes on to keyboard-interactive, asked under the
// connection's alias, and never asks for a password; wrong answers end in ssh's own words.
TEST(AsyncsshLogin, APublickeyAndKeyboardInteractiveServerGetsKeyboardInteractiveAndNoPasswordDialog) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  test::TempDir dir;
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::AsyncsshServer server({.kbdint_rounds = {{{"Verification code: ", false, "123456"}, {"PIN: ", false, "0000"}},
                                                 {{"Say yes: ", true, "yes"}}}});
  const auto known_hosts = dir.path() / "known_hosts";
  std::ofstream(known_hosts) << server.known_hosts_lines();
  const auto stranger = dir.path() / "stranger";
  test::generate_key(stranger, "ed25519");
  auto hop = test::peer_hop(server, "otp", known_hosts);
  hop.identity_files = {stranger};  // offered and refused first

  struct Row {
    std::string name;
    std::map<std::string, std::string> answers;
    std::optional<std::string> denied;  // the detail of a refused login
  };
  const Row rows[] = {
      {"right answers", {{"Verification code: ", "123456"}, {"PIN: ", "0000"}, {"Say yes: ", "yes"}}, std::nullopt},
      {"a wrong code",
       {{"Verification code: ", "999999"}, {"PIN: ", "0000"}},
       "Permission denied (publickey,keyboard-interactive)。試した認証方式: publickey, keyboard-interactive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (int round = 1; round <= kLoginsPerKey; ++round) {
      PromptBroker broker;
      test::PromptSink sink(broker);
      Answers answers{row.answers, {}};
      sink.on_auth(std::ref(answers));
      auto connection = test::connect(sink, broker, hop, known_hosts, {}, 4);
      if (row.denied) {
        ASSERT_FALSE(connection);
        EXPECT_EQ(connection.error().message, "SSH経路 1/1 (otp) のauthenticationに失敗しました");
        EXPECT_EQ(connection.error().detail, row.denied);
      } else {
        ASSERT_TRUE(connection) << connection.error().explained() << "\n" << server.log_text();
        EXPECT_EQ(kinds(answers.asked), (std::vector<std::string>(3, "keyboard_interactive")));
      }
      for (const auto& asked : answers.asked) {
        EXPECT_EQ(asked.value("kind", std::string()), "keyboard_interactive") << asked.dump();
        EXPECT_EQ(asked.value("alias", std::string()), "otp");
        EXPECT_EQ(asked.value("hop", std::string("?")), "");
        EXPECT_EQ(asked.value("pane_id", 0), 4);
      }
    }
  }
  EXPECT_EQ(server.log_count("auth kbdint round 2 ok"), kLoginsPerKey);
  EXPECT_EQ(server.log_count("auth password"), 0);
}

// Dropbear's two-factor login: the key is a partial success and the password completes it; the
// password question names the connection's alias.
TEST(DropbearLogin, AKeyThenThePasswordAfterPartialSuccess) {
  BQ_SKIP_UNLESS_DROPBEAR();
  test::TempDir dir;
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::DropbearServer server({.two_factor = true});
  const auto known_hosts = dir.path() / "known_hosts";
  std::ofstream(known_hosts) << server.known_hosts_lines();
  auto hop = test::peer_hop(server, "both", known_hosts);
  hop.identity_files = {server.client_key()};
  for (int round = 1; round <= kLoginsPerKey; ++round) {
    PromptBroker broker;
    test::PromptSink sink(broker);
    std::vector<Json> asked;
    answer_every_question(sink, asked, test::DropbearServer::password());
    auto connection = test::connect(sink, broker, hop, known_hosts);
    ASSERT_TRUE(connection) << connection.error().explained() << "\n" << server.log_text();
    ASSERT_EQ(kinds(asked), std::vector<std::string>{"password"});
    EXPECT_EQ(asked.front().value("alias", std::string()), "both");
  }
  EXPECT_EQ(server.log_count("extra auth required"), kLoginsPerKey);
}

// Through a jump host: its password question names the jump host and the connection it is on the
// way to; a jump host that refuses to forward is named, with the reason's meaning and no channel
// numbers.
TEST(DropbearLogin, AJumpHostIsNamedInItsQuestionsAndWhenItRefusesToForward) {
  BQ_SKIP_UNLESS_DROPBEAR();
  test::TempDir dir;
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  for (const bool forwarding : {true, false}) {
    SCOPED_TRACE(forwarding ? "forwarding" : "no forwarding");
    test::DropbearServer jump({.forwarding = forwarding});
    test::DropbearServer target({.password = false});
    const auto known_hosts = dir.path() / "known_hosts";
    std::ofstream(known_hosts, std::ios::trunc) << jump.known_hosts_lines() << target.known_hosts_lines();
    auto route = test::peer_hop(target, "inner", known_hosts);
    route.identity_files = {target.client_key()};
    route.proxy_jump = {test::peer_hop(jump, "gate", known_hosts)};  // no key: the jump host asks for its password
    PromptBroker broker;
    test::PromptSink sink(broker);
    std::vector<Json> asked;
    answer_every_question(sink, asked, test::DropbearServer::password());
    auto connection = test::connect(sink, broker, route, known_hosts);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().value("kind", std::string()), "password");
    EXPECT_EQ(asked.front().value("alias", std::string()), "inner");
    EXPECT_EQ(asked.front().value("hop", std::string()), "gate");
    if (forwarding) {
      ASSERT_TRUE(connection) << connection.error().explained();
      continue;
    }
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, "SSH経路 2/2 (inner) のdirect-tcpipに失敗しました");
    const auto detail = connection.error().detail.value_or("");
    EXPECT_TRUE(detail.starts_with("踏み台ホスト gate が先へのチャネルを開くことを拒否しました: administratively prohibited"))
        << detail;
    EXPECT_EQ(detail.find("channel "), std::string::npos) << detail;
  }
}

}  // namespace
}  // namespace bq::connection_backend
