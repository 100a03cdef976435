// Key files as the agent dialog reads them, made by the real tools: which files are private keys,
// whether they are sealed, and their public key without the pass phrase.
#include "credentials/key_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "connection_backend/builtin/key_material.hpp"
#include "platform/spawn.hpp"
#include "support/test_env.hpp"

namespace bq::credentials {
namespace {

// A tool that is missing, fails or runs past the limit is recorded as a test failure together with
// its error text. The empty string returned then lets the caller go on, so its later checks may
// fail as well.
std::string run(const std::vector<std::string>& argv) {
  auto r = platform::run_capture(argv, {.time_limit = std::chrono::seconds(120)});
  if (!r || !r->ok()) {
    ADD_FAILURE() << argv[0] << ": " << (r ? r->err : r.error());
    return {};
  }
  return r->out;
}

// ssh-keygen -l prints the key size, the fingerprint, a comment and the type on one line; only the
// fingerprint is cut out. Empty when the output has none, for example because the file is missing.
std::string fingerprint_of_pub(const std::filesystem::path& pub) {
  std::smatch m;
  const auto out = run({"ssh-keygen", "-l", "-E", "sha256", "-f", pub.string()});
  return std::regex_search(out, m, std::regex("SHA256:[A-Za-z0-9+/]+")) ? m.str() : "";
}

struct KeyCase {
  const char* name;
  std::vector<std::string> make;  // {file} stands for the key's path
  bool encrypted;
  bool drop_pub;   // the ".pub" beside it is removed first
  bool has_blob;
};

class AgentKeyFiles : public ::testing::Test {
protected:
  std::filesystem::path at(const std::string& name) const { return dir_.path() / name; }
  // puttygen reads pass phrases from a file, not from its arguments. The file is written on first
  // use, and the temporary stream closes it at the end of the statement, before a tool opens it.
  std::string pass_file() const {
    const auto p = dir_.path() / "pass";
    if (!std::filesystem::exists(p)) std::ofstream(p) << "pw\n";
    return p.string();
  }
  // googletest builds a new fixture for each test, so files made by one test are not seen by the
  // other.
  test::TempDir dir_;
};

TEST_F(AgentKeyFiles, EveryFormatSealedOrNot) {
  const auto pass = pass_file();
  // Whether a sealed key gives up its public half depends on the format. OpenSSH and PuTTY files
  // keep it in clear text beside the sealed part. A sealed PEM file encrypts everything, so the
  // blob can only come from the ".pub" beside it: the two sealed PEM rows differ just in that
  // file, and only the one that keeps it has a blob.
  const KeyCase cases[] = {
      {"openssh_plain", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "{file}"}, false, true, true},
      {"openssh_sealed", {"ssh-keygen", "-q", "-t", "ecdsa", "-N", "pass-phrase", "-f", "{file}"}, true, true, true},
      {"pem_plain", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", "{file}"}, false, true, true},
      {"pem_sealed_with_pub", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "pass-phrase", "-f", "{file}"}, true, false, true},
      {"pem_sealed_alone", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "pass-phrase", "-f", "{file}"}, true, true, false},
      {"ppk_sealed", {"puttygen", "-t", "ed25519", "-o", "{file}", "--new-passphrase", pass}, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the ".pub" goes, note its fingerprint: the blob read from the key must match it.
    const auto path = at(c.name);
    std::vector<std::string> argv;
    // Only an argument that is exactly "{file}" is replaced; the marker inside a longer argument
    // would stay as it is.
    for (const auto& a : c.make) argv.push_back(a == "{file}" ? path.string() : a);
    run(argv);
    // ssh-keygen writes the ".pub" by itself, puttygen does not. This second run exports it in
    // OpenSSH form, so the fingerprint below is taken the same way for both tools.
    if (argv[0] == "puttygen") {
      run({"puttygen", path.string(), "--old-passphrase", pass, "-O", "public-openssh", "-o", path.string() + ".pub"});
    }
    const auto expected = fingerprint_of_pub(path.string() + ".pub");
    if (c.drop_pub) std::filesystem::remove(path.string() + ".pub");
    const auto facts = inspect_key_file(path);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->encrypted, c.encrypted);
    // Fatal, because the blob is dereferenced below when one is expected.
    ASSERT_EQ(facts->public_blob.has_value(), c.has_blob);
    if (c.has_blob) {
      EXPECT_EQ(connection_backend::sha256_fingerprint(*facts->public_blob), expected);
    }
  }
}

// The folder also holds files that must be passed over: the ".pub" files ssh-keygen puts beside
// both keys, a config without any key header, and a certificate whose BEGIN line resembles a
// key's. Following link_to_sub would list the nested key a second time under another path.
TEST_F(AgentKeyFiles, OnlyPrivateKeyFilesAreListedAndLinksAreNotFollowed) {
  std::filesystem::create_directories(at("sub/deeper"));
  run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", at("sub/deeper/id").string()});
  run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", at("top").string()});
  std::ofstream(at("config")) << "Host x\n";
  std::ofstream(at("notes")) << "-----BEGIN CERTIFICATE-----\n";
  std::filesystem::create_symlink(at("top"), at("link_to_top"));
  std::filesystem::create_directory_symlink(at("sub"), at("link_to_sub"));
  std::vector<std::string> found;
  for (const auto& f : private_key_files(dir_.path())) found.push_back(std::filesystem::relative(f.path, dir_.path()).string());
  // The vectors are compared in order, so the order of the listing is pinned too.
  EXPECT_EQ(found, (std::vector<std::string>{"sub/deeper/id", "top"}));

  // Inspection refuses the link itself, although the file it points to is a valid private key.
  EXPECT_FALSE(inspect_key_file(at("link_to_top")));
  EXPECT_FALSE(inspect_key_file(at("notes")));
  EXPECT_FALSE(inspect_key_file(at("sub")));
}

}  // namespace
}  // namespace bq::credentials
