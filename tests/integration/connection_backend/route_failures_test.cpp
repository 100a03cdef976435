// A hop that cannot be reached or spoken to says why, in the interface language: the port refused,
// the name not found, no algorithm both sides speak (with both lists), the host key changed (with
// both fingerprints, where the old one is recorded and how to remove it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "base/interface_language.hpp"
#include "connection_backend/builtin/connect_route.hpp"
#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "support/loopback.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

struct Attempt {
  test::TempDir dir;
  PromptBroker broker;
  test::PromptSink sink{broker};

  std::expected<std::unique_ptr<BuiltinConnection>, SshError> run(const ResolvedSshHost& target) {
    return test::connect(sink, broker, target, dir.path() / "known_hosts");
  }
};

ResolvedSshHost bare_hop(std::string alias, std::string host, std::uint16_t port) {
  ResolvedSshHost hop;
  hop.alias = std::move(alias);
  hop.host = std::move(host);
  hop.port = port;
  hop.user = "nobody";
  return hop;
}

TEST(RouteFailures, TransportFailuresNameTheirCause) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case { const char* name; ResolvedSshHost hop; std::string message, detail; };
  const auto closed = test::free_loopback_port();
  // The resolver's own reason differs between systems (no name, no network): the detail is the
  // cause, then ": " and that reason, the host named once.
  const Case cases[] = {
      {"refused", bare_hop("shut", "127.0.0.1", closed),
       "SSH route 1/1 (shut): TCP/SSH handshake failed", fmt::format("Connection refused by 127.0.0.1:{}", closed)},
      {"no such name", bare_hop("nameless", "no-such-host.invalid", 22),
       "SSH route 1/1 (nameless): TCP/SSH handshake failed", "Host name not found: no-such-host.invalid: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt attempt;
    auto r = attempt.run(c.hop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SshErrorKind::Connection);
    EXPECT_EQ(r.error().message, c.message);
    ASSERT_TRUE(r.error().detail);
    const auto& detail = *r.error().detail;
    EXPECT_TRUE(detail.starts_with(c.detail)) << detail;
    EXPECT_EQ(detail.find(c.hop.host, detail.find(c.hop.host) + 1), std::string::npos) << "the host said once: " << detail;
  }
}

TEST(RouteFailures, NoCommonCipherNamesBothLists) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const base::ScopedLanguage english(base::Language::English);
  test::Sshd sshd({.config_lines = {"Ciphers aes128-cbc"}});
  Attempt attempt;
  std::ofstream(attempt.dir.path() / "known_hosts") << sshd.known_hosts_lines();
  auto r = attempt.run(test::hop_for(sshd, "old", attempt.dir.path() / "known_hosts"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "SSH route 1/1 (old): TCP/SSH handshake failed");
  ASSERT_TRUE(r.error().detail);
  EXPECT_TRUE(r.error().detail->starts_with("No common cipher (client to server) algorithm: the client offers "
                                            "chacha20-poly1305@openssh.com,"))
      << *r.error().detail;
  EXPECT_NE(r.error().detail->find("; the server offers aes128-cbc"), std::string::npos) << *r.error().detail;
}

TEST(RouteFailures, AChangedHostKeySaysWhatChangedAndHowToRemoveTheOldKey) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::Sshd sshd;
  for (const auto language : {base::Language::English, base::Language::Japanese}) {
    const base::ScopedLanguage in_force(language);
    Attempt attempt;
    const auto stranger = attempt.dir.path() / "stranger";
    test::make_key(stranger, "");
    std::ifstream pub(stranger.string() + ".pub");
    std::string type, blob;
    pub >> type >> blob;
    const auto known = attempt.dir.path() / "it's known_hosts";
    const auto pattern = fmt::format("[127.0.0.1]:{}", sshd.port());
    std::ofstream(known) << "other.example " << type << " " << blob << "\n" << pattern << " " << type << " " << blob << "\n";
    auto r = attempt.run(test::hop_for(sshd, "moved", known));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SshErrorKind::HostKeyChanged);
    ASSERT_TRUE(r.error().detail);
    const auto old_key = test::ssh_keygen_fingerprint(stranger.string() + ".pub");
    const auto new_key = test::ssh_keygen_fingerprint(sshd.host_key_pub("ssh-ed25519"));
    // The file name holds a quote: the command stays one word per argument for a POSIX shell.
    const auto remove = fmt::format("ssh-keygen -f '{}' -R '{}'",
                                    attempt.dir.path().string() + "/it'\\''s known_hosts", pattern);
    // The reason is the headline; the explanation follows it.
    EXPECT_EQ(r.error().message, language == base::Language::English
                                     ? "SSH route 1/1 (moved): The SSH host key does not match the one in known_hosts"
                                     : "SSH経路 1/1 (moved): SSHホスト鍵がknown_hostsの登録内容と一致しません");
    const auto want = language == base::Language::English
        ? fmt::format("WARNING: the host key for 127.0.0.1:{} has "
                      "CHANGED. known_hosts has {} ({} line 2); the server now offers {}. If you trust the change, "
                      "remove the old key: {}",
                      sshd.port(), old_key, known.string(), new_key, remove)
        : fmt::format("警告: 127.0.0.1:{} のホスト鍵が変更されています。"
                      "known_hostsの鍵は {} ({} の 2 行目)、サーバーが提示した鍵は {} です。変更を信頼する場合は古い鍵を削除してください: {}",
                      sshd.port(), old_key, known.string(), new_key, remove);
    EXPECT_EQ(*r.error().detail, want);
    // Nothing was asked, and nothing of the file was changed.
    EXPECT_TRUE(attempt.sink.events().empty());
  }
}

// A server whose SFTP speaks another version: the session does not start, and says why.
TEST(RouteFailures, AnSftpSessionThatCannotStartSaysWhy) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const base::ScopedLanguage english(base::Language::English);
  // The subsystem answers any INIT with VERSION 6 (length 5, type 2, version 6), then waits.
  const auto script = fs::path(BQ_BINARY_DIR) / "tests" / fmt::format("sftp_version_6_{}.sh", ::getpid());
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "#!/bin/sh\nprintf '\\000\\000\\000\\005\\002\\000\\000\\000\\006'\nexec cat >/dev/null\n";
  ::chmod(script.c_str(), 0755);
  test::Sshd sshd({.sftp_subsystem = script.string()});
  Attempt attempt;
  std::ofstream(attempt.dir.path() / "known_hosts") << sshd.known_hosts_lines();
  auto hop = test::hop_for(sshd, "six", attempt.dir.path() / "known_hosts");
  auto connection = attempt.run(hop);
  ASSERT_TRUE(connection) << debug_form(connection.error());
  auto session = sftp::start_builtin_sftp_session("six", std::shared_ptr(std::move(*connection)));
  fs::remove(script);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, SshErrorKind::FileTransfer);
  EXPECT_EQ(session.error().explained(), "SFTP connection failed: Unsupported SFTP version 6");
}

}  // namespace
}  // namespace bq::connection_backend
