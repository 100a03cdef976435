// Host keys of several types against a real sshd: the key exchange asks first for a type that
// known_hosts holds for the host (hashed lines too), so a known server is no new one; and a server
// that offers none of the known types gets a prompt that says which key of another type is known.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// known_hosts with the one line of `sshd`'s key of `algorithm`; hashed by ssh-keygen when asked.
void record_only(const test::Sshd& sshd, const std::string& algorithm, const fs::path& file, bool hashed) {
  std::istringstream lines(sshd.known_hosts_lines());
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.find(" " + algorithm + " ") != std::string::npos) kept += line + "\n";
  }
  ASSERT_FALSE(kept.empty()) << algorithm;
  std::ofstream(file, std::ios::trunc) << "# another host\nother.example " << kept.substr(kept.find(' ') + 1) << kept;
  if (hashed) {
    ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -H -f '{}' >/dev/null 2>&1", file.string()).c_str()), 0);
    fs::remove(file.string() + ".old");
    ASSERT_EQ(slurp(file).find("127.0.0.1"), std::string::npos);
  }
}

TEST(KnownKeyType, TheRecordedTypeIsAskedForFirstInPlainAndHashedLines) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  // ed25519 first in our own order; the server has all three types.
  test::Sshd sshd({.rsa_host_key = true});
  test::TempDir dir;
  for (const std::string algorithm : {"ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519"}) {
    for (const bool hashed : {false, true}) {
      SCOPED_TRACE(algorithm + (hashed ? ", hashed" : ""));
      const auto known = dir.path() / "known_hosts";
      record_only(sshd, algorithm, known, hashed);
      const auto before = slurp(known);
      PromptBroker broker;
      test::PromptSink sink(broker);
      sink.on_host_key([](const Json&) { return false; });
      auto connection = test::connect(sink, broker, test::hop_for(sshd, "typed", known), known);
      ASSERT_TRUE(connection) << debug_form(connection.error());
      EXPECT_TRUE(sink.events().empty()) << sink.events().front().payload.dump();
      EXPECT_EQ(slurp(known), before);
    }
  }
}

TEST(KnownKeyType, AServerThatOffersNoneOfTheKnownTypesIsNoFirstConnection) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  // The server keeps its other keys to itself: only RSA is offered.
  test::Sshd sshd({.config_lines = {"HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256"}, .rsa_host_key = true});
  test::TempDir dir;
  const auto ed25519 = test::ssh_keygen_fingerprint(sshd.host_key_pub("ssh-ed25519"));
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "plain");
    const auto known = dir.path() / "known_hosts";
    record_only(sshd, "ssh-ed25519", known, hashed);
    const auto before = slurp(known);
    PromptBroker broker;
    test::PromptSink sink(broker);
    sink.on_host_key([](const Json&) { return false; });
    auto refused = test::connect(sink, broker, test::hop_for(sshd, "rsa-only", known), known);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SshErrorKind::HostKeyRejected);
    ASSERT_EQ(sink.events().size(), 1u);
    const Json info = sink.events()[0].payload["info"];
    EXPECT_EQ(info["status"], "unknown");
    EXPECT_EQ(info["algorithm"], "ssh-rsa");
    EXPECT_EQ(info["fingerprint"], test::ssh_keygen_fingerprint(sshd.host_key_pub("ssh-rsa")));
    ASSERT_EQ(info["other_known_keys"].size(), 1u) << info.dump();
    const Json other = info["other_known_keys"][0];
    EXPECT_EQ(other["algorithm"], "ssh-ed25519");
    EXPECT_EQ(other["fingerprint"], ed25519);
    EXPECT_EQ(other["file"], known.string());
    EXPECT_EQ(other["line"], 3);
    EXPECT_EQ(slurp(known), before);  // refused: nothing added
  }
  // A host known by nothing at all is a first connection, as before.
  const auto empty = dir.path() / "empty_known_hosts";
  PromptBroker broker;
  test::PromptSink sink(broker);
  sink.on_host_key([](const Json&) { return false; });
  EXPECT_FALSE(test::connect(sink, broker, test::hop_for(sshd, "new", empty), empty));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_TRUE(sink.events()[0].payload["info"]["other_known_keys"].empty());
}

}  // namespace
}  // namespace bq::connection_backend
