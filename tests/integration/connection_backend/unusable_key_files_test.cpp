// Key files that cannot be used (a text file, a DSA key, a security key, a directory) ahead of the login key,
// against a real sshd: each is passed over with one line that names it and says why, no pass phrase
// is asked for any of them, and the login key that follows logs in, as ssh itself logs in with the
// same identities.
#include <gtest/gtest.h>

#include <fstream>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/security_key_file.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

struct Unusable {
  std::string name;
  std::string reason;  // the end of its line
  bool said_by_ssh = false;  // ssh says it too, as "Load key "PATH": REASON"
};

TEST(UnusableKeyFiles, ArePassedOverWithOneLineEachAndTheLoginKeyLogsIn) {
  test::Sshd sshd;
  test::TempDir dir;
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const auto junk = dir.path() / "id_junk";
  std::ofstream(junk) << "This file holds notes, not a key.\n";
  fs::permissions(junk, fs::perms::owner_read | fs::perms::owner_write);
  const auto dsa = dir.path() / "id_dsa";
  test::run_or_throw({"ssh-keygen", "-q", "-t", "dsa", "-N", "", "-f", dsa.string()});
  const auto security_key = dir.path() / "id_ed25519_sk";
  test::write_security_key_file(security_key);
  const auto directory = dir.path() / "id_in_a_directory";
  fs::create_directory(directory);
  fs::permissions(directory, fs::perms::owner_all);  // as ssh wants a key file: else it says "bad permissions"
  const auto known_hosts = dir.path() / "known_hosts";
  std::ofstream(known_hosts) << sshd.known_hosts_lines();

  const std::vector<std::pair<fs::path, Unusable>> files = {
      {junk, {"a text file", "invalid format"}},
      {dsa, {"a DSA key", "unsupported key type ssh-dss"}},
      {security_key, {"a security key", "unsupported key type sk-ssh-ed25519@openssh.com"}},
      {directory, {"a directory", "Is a directory", true}},
  };
  // Each alone ahead of the login key, then all of them.
  std::vector<std::vector<std::size_t>> rows = {{0}, {1}, {2}, {3}, {0, 1, 2, 3}};
  for (const auto& row : rows) {
    std::vector<fs::path> identities;
    std::string name;
    for (const auto i : row) {
      identities.push_back(files[i].first);
      name += files[i].second.name + "; ";
    }
    SCOPED_TRACE(name);
    identities.push_back(sshd.client_key());
    const auto ssh = test::ssh_login(sshd, known_hosts, identities);
    ASSERT_TRUE(ssh.logged_in) << "ssh itself does not log in with these identities\n" << ssh.err;
    for (const auto i : row) {
      const auto& [path, unusable] = files[i];
      if (!unusable.said_by_ssh) continue;
      EXPECT_NE(ssh.err.find("Load key \"" + path.string() + "\": " + unusable.reason), std::string::npos) << ssh.err;
    }

    auto hop = test::hop_for(sshd, "keys", known_hosts);
    hop.strict_host_key_checking = StrictHostKeyChecking::Yes;
    hop.identities_only = true;
    hop.identity_files = identities;
    PromptBroker broker;
    test::PromptSink sink(broker);
    sink.on_auth([](const Json&) -> std::optional<AuthResponse> { return AuthResponse{0, std::nullopt, false}; });
    std::vector<std::string> lines;
    ::testing::internal::CaptureStderr();
    auto connected = test::connect_noting(sink, broker, hop, known_hosts, lines);
    const auto log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(connected) << debug_form(connected.error()) << "\n" << log;
    EXPECT_TRUE(sink.events().empty()) << "a question was asked\n" << log;
    ASSERT_EQ(lines.size(), row.size()) << log;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const auto& [path, unusable] = files[row[k]];
      EXPECT_NE(lines[k].find(path.string()), std::string::npos) << lines[k];
      EXPECT_TRUE(lines[k].ends_with(unusable.reason)) << lines[k];
    }
    test::expect_lines_in_order(log, {"skipping unusable identity file", "trying public key " + sshd.client_key().string(),
                                      "public key authentication accepted"});
    EXPECT_EQ(log.find("requesting passphrase"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace bq::connection_backend
