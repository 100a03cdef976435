// What a key file says of itself before its pass phrase: files made by the real tools (ssh-keygen,
// puttygen) and files that are no key at all, each probed for whether it can be used, whether a pass
// phrase protects it, and its public key, which must be the one ssh-keygen itself reads from it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection_backend/builtin/key_file_probe.hpp"
#include "connection_backend/builtin/ssh_wire.hpp"
#include "key_tools.hpp"
#include "support/security_key_file.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::key_and_type;
using test_tools::run_tool;
using test_tools::write_file;

struct ProbeCase {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::optional<std::string> unusable;  // the reason the line gives, when the file can never be used
  bool encrypted = false;
  bool public_key_known = true;          // the probe finds the public key (file or .pub)
};

void keygen(const fs::path& path, std::vector<std::string> options) {
  std::vector<std::string> argv{"ssh-keygen", "-q", "-f", path.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  run_tool(argv);
}

TEST(KeyFileProbe, TellsUnusableAndProtectedFilesApartBeforeAnyPassPhrase) {
  test::TempDir dir;
  const auto pass_file = dir.path() / "pass";
  write_file(pass_file, "putty pass\n");
  const std::vector<ProbeCase> cases = {
      {"ed25519", [](const fs::path& p) { keygen(p, {"-t", "ed25519", "-N", ""}); }},
      {"ed25519 with a pass phrase, without its .pub",
       [](const fs::path& p) {
         keygen(p, {"-t", "ed25519", "-N", "secret"});
         fs::remove(p.string() + ".pub");
       },
       std::nullopt, true},
      {"RSA in PEM with a pass phrase", [](const fs::path& p) { keygen(p, {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "secret"}); },
       std::nullopt, true},
      {"ECDSA in PKCS#8 with a pass phrase",
       [](const fs::path& p) { keygen(p, {"-t", "ecdsa", "-m", "PKCS8", "-N", "secret"}); }, std::nullopt, true},
      {"PuTTY v3 with a pass phrase",
       [&](const fs::path& p) {
         run_tool({"puttygen", "-t", "ed25519", "-o", p.string(), "--new-passphrase", pass_file.string()});
       },
       std::nullopt, true, false},
      {"DSA", [](const fs::path& p) { keygen(p, {"-t", "dsa", "-N", ""}); }, "unsupported key type ssh-dss"},
      {"DSA with a pass phrase", [](const fs::path& p) { keygen(p, {"-t", "dsa", "-N", "secret"}); },
       "unsupported key type ssh-dss", true},
      {"DSA in PEM", [](const fs::path& p) { keygen(p, {"-t", "dsa", "-m", "PEM", "-N", ""}); }, "unsupported key type ssh-dss"},
      {"a security key", [](const fs::path& p) { test::write_security_key_file(p); },
       "unsupported key type sk-ssh-ed25519@openssh.com"},
      {"a text file", [](const fs::path& p) { write_file(p, "this is not a key\n"); }, "invalid format", false, false},
      {"an empty file", [](const fs::path& p) { write_file(p, ""); }, "invalid format", false, false},
      {"a damaged OpenSSH key",
       [](const fs::path& p) { write_file(p, "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n"); },
       "invalid format", false, false},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / fmt::format("key{}", &c - cases.data());
    c.make(path);
    const auto probe = probe_key_file(path);
    if (c.unusable) {
      ASSERT_TRUE(probe.unusable);
      // One line that names the file and says why.
      EXPECT_NE(probe.unusable->find(path.string()), std::string::npos) << *probe.unusable;
      EXPECT_TRUE(probe.unusable->ends_with(*c.unusable)) << *probe.unusable;
    } else {
      EXPECT_FALSE(probe.unusable) << *probe.unusable;
    }
    EXPECT_EQ(probe.encrypted, c.encrypted);
    ASSERT_EQ(probe.public_blob.has_value(), c.public_key_known);
    if (probe.public_blob && !c.unusable) {
      // The public key the real tool reads from the private key file itself.
      const auto pub = key_and_type(run_tool({"ssh-keygen", "-y", "-P", "secret", "-f", path.string()}));
      WireReader r(*probe.public_blob);
      const auto type = r.text();
      ASSERT_TRUE(type);
      EXPECT_EQ(fmt::format("{} {}", *type, base64_encode(*probe.public_blob)), pub);
    }
  }
}

TEST(KeyFileProbe, AFileThatCannotBeReadProbesAsNothingKnown) {
  test::TempDir dir;
  const auto probe = probe_key_file(dir.path() / "missing");
  EXPECT_FALSE(probe.unusable);
  EXPECT_FALSE(probe.encrypted);
  EXPECT_FALSE(probe.public_blob);
}

}  // namespace
}  // namespace bq::connection_backend
