#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection_backend/builtin/private_key.hpp"
#include "key_tools.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::key_and_type;
using test_tools::read_file;
using test_tools::run_tool;
using test_tools::write_file;

constexpr std::string_view kPass = "putty pass";

class PpkKeys : public ::testing::Test {
protected:
  PpkKeys() {
    write_file(pass_file_, std::string(kPass) + "\n");
    write_file(empty_file_, "");
  }
  // The key puttygen itself reports, in OpenSSH form.
  std::string putty_public(const fs::path& ppk, bool protect) {
    std::vector<std::string> argv{"puttygen", ppk.string(), "-O", "public-openssh", "-o", (dir_.path() / "out.pub").string()};
    if (protect) argv.insert(argv.end(), {"--old-passphrase", pass_file_.string()});
    run_tool(argv);
    return key_and_type(read_file(dir_.path() / "out.pub"));
  }
  test::TempDir dir_;
  fs::path pass_file_ = dir_.path() / "pass";
  fs::path empty_file_ = dir_.path() / "empty";
};

TEST_F(PpkKeys, PuttygenKeysLoadWithAndWithoutPassPhrase) {
  const std::vector<std::vector<std::string>> types = {
      {"-t", "ed25519"}, {"-t", "ecdsa", "-b", "256"}, {"-t", "ecdsa", "-b", "384"},
      {"-t", "ecdsa", "-b", "521"}, {"-t", "rsa", "-b", "2048"}};
  for (const auto& type : types) {
    for (bool protect : {false, true}) {
      const auto ppk = dir_.path() / fmt::format("{}{}.ppk", fmt::join(type, ""), protect);
      SCOPED_TRACE(ppk.filename().string());
      std::vector<std::string> argv{"puttygen", "-o", ppk.string(), "--new-passphrase",
                                    (protect ? pass_file_ : empty_file_).string()};
      argv.insert(argv.end(), type.begin(), type.end());
      run_tool(argv);
      ASSERT_TRUE(read_file(ppk).starts_with("PuTTY-User-Key-File-3: "));
      auto key = load_private_key(ppk, protect ? std::optional(kPass) : std::nullopt);
      ASSERT_TRUE(key) << key.error();
      EXPECT_EQ(key->public_line(), putty_public(ppk, protect));
      EXPECT_FALSE(key->comment().empty());
      if (protect) {
        auto wrong = load_private_key(ppk, "not it");
        ASSERT_FALSE(wrong);
        EXPECT_NE(wrong.error().find("wrong pass phrase"), std::string::npos) << wrong.error();
        EXPECT_FALSE(load_private_key(ppk, std::nullopt));
      }
    }
  }
}

TEST_F(PpkKeys, KeysConvertedFromSshKeygenLoadToTheSameKey) {
  for (std::string_view type : {"ed25519", "rsa"}) {
    const auto source = dir_.path() / std::string(type);
    run_tool({"ssh-keygen", "-q", "-t", std::string(type), "-N", "", "-f", source.string()});
    const auto ppk = dir_.path() / (std::string(type) + ".ppk");
    run_tool({"puttygen", source.string(), "-O", "private", "-o", ppk.string(), "--new-passphrase", pass_file_.string()});
    auto key = load_private_key(ppk, kPass);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->public_line(), key_and_type(read_file(source.string() + ".pub")));
  }
}

// The MAC covers every field: a changed comment or a changed private byte is refused before use.
TEST_F(PpkKeys, TamperedFilesAndOtherVersionsAreRefused) {
  const auto ppk = dir_.path() / "k.ppk";
  run_tool({"puttygen", "-t", "ed25519", "-C", "original", "-o", ppk.string(), "--new-passphrase", empty_file_.string()});
  const auto text = read_file(ppk);
  auto tampered = text;
  tampered.replace(tampered.find("original"), 8, "replaced");
  write_file(ppk, tampered);
  auto key = load_private_key(ppk, std::nullopt);
  ASSERT_FALSE(key);
  EXPECT_NE(key.error().find("MAC mismatch"), std::string::npos) << key.error();

  const auto v2 = dir_.path() / "v2.ppk";
  run_tool({"puttygen", "-t", "ed25519", "--ppk-param", "version=2", "-o", v2.string(), "--new-passphrase", empty_file_.string()});
  key = load_private_key(v2, std::nullopt);
  ASSERT_FALSE(key);
  EXPECT_NE(key.error().find("only version 3"), std::string::npos) << key.error();

  // Argon2 costs beyond the limits are refused without being attempted.
  write_file(ppk, text);
  const auto protected_ppk = dir_.path() / "p.ppk";
  run_tool({"puttygen", "-t", "ed25519", "-o", protected_ppk.string(), "--new-passphrase", pass_file_.string()});
  auto heavy = read_file(protected_ppk);
  const auto at = heavy.find("Argon2-Memory: ");
  heavy.replace(at, heavy.find('\n', at) - at, "Argon2-Memory: 4294967295");
  write_file(protected_ppk, heavy);
  key = load_private_key(protected_ppk, kPass);
  ASSERT_FALSE(key);
  EXPECT_NE(key.error().find("Argon2-Memory"), std::string::npos) << key.error();
}

}  // namespace
}  // namespace bq::connection_backend
