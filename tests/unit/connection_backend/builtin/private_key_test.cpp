#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "key_tools.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::key_and_type;
using test_tools::read_file;
using test_tools::run_tool;
using test_tools::write_file;

constexpr std::string_view kPass = "correct horse";
constexpr std::string_view kFallbackTail = "; PKCS#1 compatibility fallback: not an unencrypted PKCS#1 RSA private key";

struct KeyType {
  std::string_view name;
  std::vector<std::string> args;
};
const KeyType kTypes[] = {
    {"ed25519", {"-t", "ed25519"}},
    {"ecdsa256", {"-t", "ecdsa", "-b", "256"}},
    {"ecdsa384", {"-t", "ecdsa", "-b", "384"}},
    {"ecdsa521", {"-t", "ecdsa", "-b", "521"}},
    {"rsa", {"-t", "rsa", "-b", "2048"}},
};
const std::string_view kFormats[] = {"openssh", "PEM", "PKCS8"};

// Every key type in every format, with and without a pass phrase, made once for the suite.
class KeyFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    for (const auto& type : kTypes) {
      for (auto format : kFormats) {
        for (bool protect : {false, true}) {
          const auto path = key_path(type.name, format, protect);
          std::vector<std::string> argv{"ssh-keygen", "-q", "-C", "test key", "-f", path.string(), "-N",
                                        protect ? std::string(kPass) : ""};
          argv.insert(argv.end(), type.args.begin(), type.args.end());
          if (format != "openssh") argv.insert(argv.end(), {"-m", std::string(format)});
          run_tool(argv);
        }
      }
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path key_path(std::string_view type, std::string_view format, bool protect) {
    return dir_->path() / fmt::format("{}_{}_{}", type, format, protect ? "pass" : "plain");
  }
  static test::TempDir* dir_;
};
test::TempDir* KeyFiles::dir_ = nullptr;

TEST_F(KeyFiles, EveryTypeAndFormatLoadsToTheKeySshKeygenPrints) {
  for (const auto& type : kTypes) {
    for (auto format : kFormats) {
      for (bool protect : {false, true}) {
        const auto path = key_path(type.name, format, protect);
        SCOPED_TRACE(path.filename().string());
        const auto expected = key_and_type(run_tool({"ssh-keygen", "-y", "-P", protect ? std::string(kPass) : "", "-f", path.string()}));
        auto key = load_private_key(path, protect ? std::optional(kPass) : std::nullopt);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->public_line(), expected);
        const auto listed = run_tool({"ssh-keygen", "-l", "-E", "sha256", "-f", path.string() + ".pub"});
        EXPECT_EQ(key->fingerprint(), listed.substr(listed.find(' ') + 1, listed.find(' ', listed.find(' ') + 1) - listed.find(' ') - 1));
      }
    }
  }
}

TEST_F(KeyFiles, LoadedKeysGoToLibsshUnchanged) {
  for (const auto& type : kTypes) {
    SCOPED_TRACE(type.name);
    auto key = load_private_key(key_path(type.name, "openssh", false), std::nullopt);
    ASSERT_TRUE(key) << key.error();
    auto libssh_key = to_libssh_key(*key);
    ASSERT_TRUE(libssh_key) << libssh_key.error();
    EXPECT_TRUE(ssh_key_is_private(libssh_key->get()));
    auto blob = ssh_key_blob(libssh_key->get());
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, key->public_blob());
  }
}

TEST_F(KeyFiles, AWrongOrMissingPassPhraseFailsWithBothErrors) {
  for (const auto& type : kTypes) {
    for (auto format : kFormats) {
      const auto path = key_path(type.name, format, true);
      SCOPED_TRACE(path.filename().string());
      for (std::optional<std::string_view> given : {std::optional<std::string_view>("wrong horse"), std::optional<std::string_view>()}) {
        auto key = load_private_key(path, given);
        ASSERT_FALSE(key);
        EXPECT_TRUE(key.error().ends_with(kFallbackTail)) << key.error();
        EXPECT_GT(key.error().size(), kFallbackTail.size()) << "the decoder's own error comes first";
        EXPECT_EQ(key.error().find(kPass), std::string::npos);
      }
    }
  }
}

TEST(PrivateKeyLoad, UnreadableAndForeignFilesFailWithoutCrashing) {
  test::TempDir dir;
  EXPECT_FALSE(load_private_key(dir.path() / "missing", std::nullopt));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"empty", ""},
      {"text", "hello\n"},
      {"truncated openssh", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"bad base64 openssh", "-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"bad pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"ppk header only", "PuTTY-User-Key-File-3: ssh-ed25519\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    write_file(dir.path() / "key", text);
    auto key = load_private_key(dir.path() / "key", std::nullopt);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().ends_with(kFallbackTail)) << key.error();
  }
}

}  // namespace
}  // namespace bq::connection_backend
