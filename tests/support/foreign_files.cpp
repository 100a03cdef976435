/*
 * Lets a test running as root prepare files of mixed ownership and repeat itself as an ordinary
 * account that uses them. The root run fills a pool folder and names it in an environment
 * variable; the rerun finds the pool through that variable and renames files out of it. Both sides
 * take name prefixes from the same table, which is how a kind is found again. The pool lasts until
 * the rerun has ended.
 */
#include "support/foreign_files.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/rerun_test.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPoolVariable = "BQ_TEST_FOREIGN_FILES";
// The ordinary account the test runs again as: one with a usable password entry, whom a test sshd
// of its own lets log in (sshd refuses the locked nobody).
constexpr const char* kWriter = "bqwriter";
constexpr const char* kWriterHome = "/var/lib/bqwriter";

// GTEST_SKIP returns from the function it stands in, which must be void, so a caller that returns
// bool needs this wrapper.
void skip_because(const std::string& why) { GTEST_SKIP() << why; }

struct Account {
  uid_t uid;
  gid_t gid;
};
// Runs the setup script first, then looks the account up, since the ids are known only once it
// exists. A script that cannot start and one that exits with an error both come back as the error
// text.
std::expected<Account, std::string> ensure_writer() {
  auto made = platform::run_capture({std::string(BQ_SOURCE_DIR) + "/tests/support/ensure-sshd-test-user", kWriter, kWriterHome,
                                     Sshd::password()},
                                    {.time_limit = std::chrono::seconds(60)});
  if (!made) return std::unexpected(made.error());
  if (!made->ok()) return std::unexpected(made->err);
  const passwd* pw = ::getpwnam(kWriter);
  if (pw == nullptr) return std::unexpected(std::string("no passwd entry for ") + kWriter);
  return Account{pw->pw_uid, pw->pw_gid};
}

struct KindFile {
  const char* prefix;
  mode_t mode;
  bool their_group;  // the group is the rerun account's
};
KindFile kind_file(Foreign kind) {
  switch (kind) {
    case Foreign::Everyone: return {"everyone", 0666, false};
    case Foreign::Group: return {"group", 0664, true};
    case Foreign::ReadOnly: return {"read-only", 0644, false};
  }
  return {"everyone", 0666, false};
}

// The pool, removed with what is left in it.
struct Pool {
  fs::path dir;
  // The error_code overload reports a failed removal without throwing, which matters because an
  // exception leaving a destructor ends the program.
  ~Pool() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  const fs::path& path() const { return dir; }
};

}  // namespace

// Answers true after a failure or a skip too, so that the caller doesn't go on to run the test
// body as root.
bool ran_unprivileged_with_foreign_files(int per_kind) {
  if (::geteuid() != 0) return false;
  const auto writer = ensure_writer();
  if (!writer) {
    ADD_FAILURE() << "the ordinary account " << kWriter << ": " << writer.error();
    return true;
  }
  // Straight in /tmp: this process's own temporary folder is closed to the rerun's account.
  std::string made = "/tmp/bq-foreign-XXXXXX";
  // mkdtemp replaces the X characters inside the string itself, so the pool takes its path from it
  // only afterwards.
  if (::mkdtemp(made.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << errno;
    return true;
  }
  const Pool pool{made};
  // Renaming a file needs write permission on its folder, not on the file; owning the pool is what
  // lets the account move files that belong to root.
  EXPECT_EQ(::chown(pool.path().c_str(), writer->uid, writer->gid), 0);
  EXPECT_EQ(::chmod(pool.path().c_str(), 0755), 0);
  for (const auto kind : {Foreign::Everyone, Foreign::Group, Foreign::ReadOnly}) {
    const auto k = kind_file(kind);
    for (int i = 0; i < per_kind; ++i) {
      const auto p = pool.path() / fmt::format("{}-{}", k.prefix, i);
      std::ofstream(p) << kOldContent;
      EXPECT_EQ(::chown(p.c_str(), 0, k.their_group ? writer->gid : 0), 0) << p;
      // The mode is set explicitly because the umask may have removed write bits when the file was
      // created.
      EXPECT_EQ(::chmod(p.c_str(), k.mode), 0) << p;
    }
  }
  // Has to stay set until the rerun is over, as the rerun reads the pool's path from it.
  const ScopedEnv named(kPoolVariable, pool.path().c_str());
  // Clearing the supplementary groups leaves the account's own group as the only one, so access to
  // the group files comes from that alone.
  const auto run = rerun_this_test({"setpriv", fmt::format("--reuid={}", writer->uid), fmt::format("--regid={}", writer->gid),
                                    "--clear-groups"});
  if (!run.ran) {
    skip_because(fmt::format("the test binary cannot be run as {}: {}", kWriter, run.output));
    return true;
  }
  EXPECT_TRUE(run.passed) << "the run as " << kWriter << " failed:\n" << run.output;
  return true;
}

bool foreign_files_here() { return is_rerun() && std::getenv(kPoolVariable) != nullptr; }

// Each call uses up one file, so a test can take at most per_kind of a kind. Rename keeps owner
// and mode, which a copy would not, but it works only within one filesystem.
void take_foreign_file(const fs::path& at, Foreign kind) {
  ASSERT_TRUE(foreign_files_here());
  const fs::path pool = std::getenv(kPoolVariable);
  const auto k = kind_file(kind);
  for (const auto& e : fs::directory_iterator(pool)) {
    // The dash ends the prefix, as in group-0.
    if (!e.path().filename().string().starts_with(std::string(k.prefix) + "-")) continue;
    fs::create_directories(at.parent_path());
    ASSERT_EQ(::rename(e.path().c_str(), at.c_str()), 0) << e.path() << " to " << at;
    return;
  }
  FAIL() << "no " << k.prefix << " file left in " << pool;
}

}  // namespace bq::test
