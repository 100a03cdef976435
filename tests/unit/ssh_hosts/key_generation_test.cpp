// Key pairs through the real ssh-keygen, and through recording and failing stand-ins first on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/spawn.hpp"
#include "ssh_hosts/key_generation.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::slurp;

// Whether `key` opens with `passphrase` given on stdin (empty: no pass phrase offered).
bool opens_with(const fs::path& key, const std::string& passphrase) {
  // With -y, ssh-keygen reads the private key and prints its public key, which it can do only if
  // the key opens.
  const auto run = platform::run_capture({"ssh-keygen", "-y", "-f", key.string()},
                                         {.stdin_text = passphrase.empty() ? std::string() : passphrase + "\n",
                                          .time_limit = std::chrono::seconds(20)});
  // Compares the first 20 characters with the public file: for ed25519 the 12 of "ssh-ed25519 "
  // and 8 of the key data. The comment at the end of the line plays no part.
  return run && run->ok() && run->out.starts_with(slurp(fs::path(key.string() + ".pub")).substr(0, 20));
}

// One kind of key to make. bits is empty for ed25519, whose size is fixed, and an empty passphrase
// means an unprotected key.
struct KeyCase {
  std::string_view type;
  std::optional<std::uint16_t> bits;
  std::string_view public_prefix;
  std::string passphrase;
};

// Each kind is made with and without a pass phrase. The quotes, blanks and dollar sign in one
// phrase would be altered if a shell ever read it.
TEST(KeyGeneration, RealSshKeygenMakesPairsThatOpenOnlyWithTheirPassPhrase) {
  const KeyCase cases[] = {
      {"ed25519", std::nullopt, "ssh-ed25519 ", ""},
      {"ed25519", std::nullopt, "ssh-ed25519 ", "correct horse"},
      {"rsa", 3072, "ssh-rsa ", ""},
      {"rsa", 3072, "ssh-rsa ", "r$a 'quoted' \"pass\""},
      {"ecdsa", 384, "ecdsa-sha2-nistp384 ", ""},
      {"ecdsa", 384, "ecdsa-sha2-nistp384 ", "p384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.passphrase.empty() ? " plain" : " protected"));
    // A new home for each case, because all cases write to the same key path.
    const test::ScratchSshHome home;
    const auto made = generate_ssh_key({.key_path = "~/.ssh/new/sub/id_test", .key_type = std::string(c.type),
                                        .key_bits = c.bits, .comment = "ann@box", .passphrase = c.passphrase});
    ASSERT_TRUE(made.has_value()) << made.error();
    const auto key = home.ssh() / "new/sub/id_test";
    // The result is the whole public file, its final line break included.
    EXPECT_EQ(*made, slurp(key.string() + ".pub"));
    EXPECT_TRUE(made->starts_with(c.public_prefix)) << *made;
    EXPECT_TRUE(made->ends_with(" ann@box\n")) << *made;
    // 077 masks the bits for group and others, so 0600 passes and 0640 does not.
    EXPECT_EQ(mode_of(key) & 077, 0u);
    // Neither folder existed; both levels must be private, not just the last one.
    EXPECT_EQ(mode_of(home.ssh() / "new"), 0700u);
    EXPECT_EQ(mode_of(home.ssh() / "new/sub"), 0700u);
    // Nothing of the run is left beside the pair.
    EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 2);
    if (c.passphrase.empty()) {
      EXPECT_TRUE(opens_with(key, ""));
    } else {
      EXPECT_TRUE(opens_with(key, c.passphrase));
      EXPECT_FALSE(opens_with(key, ""));
      // A wrong phrase must fail as well as a missing one, which shows that the phrase itself was
      // used and not a part of it.
      EXPECT_FALSE(opens_with(key, c.passphrase + "x"));
    }
  }
}

// Walks one path through three states: both files there, only the public one there, and overwrite
// asked for.
TEST(KeyGeneration, ExistingFilesAreKeptUnlessOverwriteAndOverwriteReplacesThePair) {
  const test::ScratchSshHome home;
  const auto key = home.write("id_k", "OLD PRIVATE");
  home.write("id_k.pub", "OLD PUBLIC");
  // overwrite is left out, so this input shows the default, which is to refuse.
  const GenerateSshKeyInput input{.key_path = key.string(), .key_type = "ed25519", .comment = "c"};
  const auto refused = generate_ssh_key(input);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Key file already exists: " + key.string() + ", " + key.string() + ".pub");
  EXPECT_EQ(slurp(key), "OLD PRIVATE");

  // With the private file gone the public one alone still blocks, and the message names just the
  // file that is there.
  fs::remove(key);
  const auto only_pub = generate_ssh_key(input);
  ASSERT_FALSE(only_pub.has_value());
  EXPECT_EQ(only_pub.error(), "Key file already exists: " + key.string() + ".pub");

  auto replaced = input;
  replaced.overwrite = true;
  const auto made = generate_ssh_key(replaced);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(slurp(key.string() + ".pub"), *made);
  // The old private text was no key at all, so opening it proves that the private half was
  // replaced too.
  EXPECT_TRUE(opens_with(key, ""));
}

// The path is judged by where it leads: "~/.ssh/../id_x" begins like a good one but ends in the
// home directory, and "~/.ssh" is the directory itself, not a file below it.
TEST(KeyGeneration, KeyPathsOutsideSshDirectoryAreRefused) {
  const test::ScratchSshHome home;
  for (const auto& path : std::vector<std::string>{(home.home() / "id_x").string(), "~/.ssh/../id_x", "/tmp/id_x",
                                 "relative/id_x", "~/.ssh"}) {
    SCOPED_TRACE(path);
    const auto made = generate_ssh_key({.key_path = path, .key_type = "ed25519"});
    ASSERT_FALSE(made.has_value());
  }
  EXPECT_FALSE(fs::exists(home.home() / "id_x"));
}

// A stand-in ssh-keygen first on PATH: records its argv, environment and stdin, and makes the files
// it is asked for; or fails after writing half a key.
class FakeKeygen {
public:
  // The script finds its own folder from $0 and leaves its records there. Its loop shifts through
  // the arguments and takes the one after -f as the file to write. When failing it exits with 3
  // after writing that file but before the public one, so the caller has half a pair to clear
  // away.
  explicit FakeKeygen(bool fail) {
    const auto script = dir_.path() / "ssh-keygen";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")\n"
                             "printf '%s\\n' \"$@\" > \"$d/argv\"\n"
                             "env > \"$d/env\"\n"
                             "cat > \"$d/stdin\"\n"
                             "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && f=$2; shift; done\n"
                             "echo NEW > \"$f\"\n"
                          << (fail ? "echo 'bad key type' >&2; exit 3\n" : "echo 'ssh-fake AAAA c' > \"$f.pub\"\n");
    // The script must be executable, or the search along PATH would pass over it.
    fs::permissions(script, fs::perms::owner_all);
  }
  // Each run overwrites the records, so read them before the next run if you need the earlier
  // ones.
  std::string record(std::string_view name) const { return slurp(dir_.path() / name); }

private:
  // The order matters: path_ needs the folder and env_ needs path_. Destruction runs backwards, so
  // env_ goes while the folder still exists. The old PATH stays behind the new entry because the
  // script itself needs tools such as cat and dirname.
  test::TempDir dir_;
  std::string path_ = dir_.path().string() + ":" + std::getenv("PATH");
  test::ScopedEnv env_{"PATH", path_.c_str()};
};

TEST(KeyGeneration, PassPhraseGoesOnlyToStdinTwice) {
  const test::ScratchSshHome home;
  const FakeKeygen keygen(false);
  const std::string secret = "s3cr3t-phrase";
  const auto made = generate_ssh_key({.key_path = "~/.ssh/id_rec", .key_type = "rsa", .key_bits = 4096,
                                      .comment = "", .passphrase = secret});
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, "ssh-fake AAAA c\n");
  // ssh-keygen asks for a new pass phrase and then for its repetition, so it has to be sent as two
  // lines.
  EXPECT_EQ(keygen.record("stdin"), secret + "\n" + secret + "\n");
  // Arguments and environment can be read by other processes of the user, so the phrase must
  // appear in neither.
  const auto argv = keygen.record("argv");
  EXPECT_EQ(argv.find(secret), std::string::npos) << argv;
  EXPECT_EQ(keygen.record("env").find(secret), std::string::npos);
  // -t, -b, -f at a name of the run's own, -C with an empty comment.
  EXPECT_TRUE(argv.starts_with("-t\nrsa\n-b\n4096\n-f\n" + home.ssh().string() + "/.")) << argv;
  // The script prints one argument per line, so the empty comment shows up as the blank line after
  // -C.
  EXPECT_TRUE(argv.ends_with("/id_rec\n-C\n\n")) << argv;
  // The script wrote to the run's own name, yet the text is found at the requested one: the
  // finished files are put in place afterwards.
  EXPECT_EQ(slurp(home.ssh() / "id_rec"), "NEW\n");

  const auto no_bits = generate_ssh_key({.key_path = "~/.ssh/id_rec2", .key_type = "ed25519"});
  ASSERT_TRUE(no_bits.has_value()) << no_bits.error();
  EXPECT_EQ(keygen.record("argv").find("\n-b\n"), std::string::npos);  // "-b" as an argument of its own
}

// Overwrite is allowed here, yet the old pair may be replaced only after a successful run. The
// script has already written NEW to its -f file when it fails, so writing straight to the
// requested name would have destroyed the old key.
TEST(KeyGeneration, FailedRunLeavesTheOldPairByteForByte) {
  const test::ScratchSshHome home;
  const FakeKeygen keygen(true);
  const auto key = home.write("id_old", "OLD PRIVATE\n");
  home.write("id_old.pub", "OLD PUBLIC\n");
  const auto made = generate_ssh_key({.key_path = key.string(), .key_type = "nope", .overwrite = true});
  ASSERT_FALSE(made.has_value());
  // The tool's own error text is passed on as it came, with its line break.
  EXPECT_EQ(made.error(), "ssh-keygen failed: bad key type\n");
  EXPECT_EQ(slurp(key), "OLD PRIVATE\n");
  EXPECT_EQ(slurp(key.string() + ".pub"), "OLD PUBLIC\n");
  // Two entries means just the old pair: the half-made key and its folder are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.ssh()), fs::directory_iterator()), 2);
}

// Covers the sources in turn: a public file, a private key without one, a protected key without
// one, and nothing at all.
TEST(PublicKey, FromItsFileDerivedOrFailingAtOnce) {
  const test::ScratchSshHome home;
  home.write("with_pub.pub", "ssh-ed25519 AAAAfile me\n\n");
  // No private file exists here, so the public file is enough. Both line breaks at its end are cut
  // off.
  auto read = get_ssh_public_key("~/.ssh/with_pub");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, "ssh-ed25519 AAAAfile me");

  const auto plain = generate_ssh_key({.key_path = "~/.ssh/plain", .key_type = "ed25519", .comment = "x"});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  // Removing the public file forces the key to be derived from the private one.
  fs::remove(home.ssh() / "plain.pub");
  const auto derived = get_ssh_public_key((home.ssh() / "plain").string());
  ASSERT_TRUE(derived.has_value()) << derived.error();
  // generate_ssh_key returns the text with its break and get_ssh_public_key without it, so the
  // break is added for the comparison.
  EXPECT_EQ(*derived + "\n", *plain);  // the private file keeps the comment

  const auto locked = generate_ssh_key({.key_path = "~/.ssh/locked", .key_type = "ed25519", .passphrase = "pw"});
  ASSERT_TRUE(locked.has_value()) << locked.error();
  fs::remove(home.ssh() / "locked.pub");
  // A steady clock, since a change of the system time must not alter the measured span.
  const auto start = std::chrono::steady_clock::now();
  const auto refused = get_ssh_public_key("~/.ssh/locked");
  // It fails on its own for want of a pass phrase, long before the run's time limit would end it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("incorrect passphrase"), std::string::npos) << refused.error();

  const auto missing = get_ssh_public_key("~/.ssh/none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace bq::ssh_hosts
