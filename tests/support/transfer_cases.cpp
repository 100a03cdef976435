/*
 * Gives each test case its own local and remote folder, sends commands to the remote pane through
 * the page, and reads file modes back for comparison. A test calls `fresh` first, since it picks
 * the backend and hands the remote folder to the login user. Entries the test adds there later
 * keep their creator's owner until `give_remote` runs again.
 */
#include "support/transfer_cases.hpp"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"

namespace bq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_mode_file(const fs::path& p, const std::string& text, mode_t mode) {
  fs::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on file before the mode
  // is set, even a mode without write permission. The explicit chmod also keeps the umask out of
  // the result.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}
mode_t mode_of(const fs::path& p) { return lstat_of(p).st_mode & 07777; }

std::string octal(mode_t m) { return fmt::format("{:04o}", m); }

std::map<std::string, std::string> modes_below(const fs::path& root, fs::file_type type) {
  std::map<std::string, std::string> out;
  // The iterator below yields only what lies under `root`, so `root` itself is looked at apart.
  if (fs::symlink_status(root).type() == type) out["."] = octal(mode_of(root));
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.symlink_status().type() == type) out[fs::relative(e.path(), root).string()] = octal(mode_of(e.path()));
  return out;
}

TransferCasesTest::Case TransferCasesTest::fresh(const char* backend) {
  set_backend(*page_, backend);
  const auto dir = next_scratch();
  Case c{root_.path() / fmt::format("local {}", ++cases_), dir / "r"};
  fs::create_directories(c.local);
  fs::create_directories(c.remote);
  // Runs after both folders exist, because the change of owner has to reach `r` as well as `dir`.
  give_remote(dir);
  return c;
}

void TransferCasesTest::give_remote(const fs::path& p) const {
  struct stat owner {};
  ::stat(sshd_.work_dir().c_str(), &owner);
  // `symlink_status` does not follow links, so a link to a folder takes the `lchown` branch and
  // its target keeps its owner.
  if (fs::is_directory(fs::symlink_status(p))) chown_tree(p, owner.st_uid, owner.st_gid);
  else ASSERT_EQ(::lchown(p.c_str(), owner.st_uid, owner.st_gid), 0) << p;
}

BridgeReply TransferCasesTest::call_ok(const std::string& cmd, Json own) {
  auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 120s);
  EXPECT_TRUE(r.has_value()) << cmd;
  // EXPECT does not stop the test, so a missing reply becomes an empty one that can still be
  // inspected.
  auto reply = r.value_or(BridgeReply{});
  EXPECT_TRUE(reply.ok) << cmd << ": " << reply.value.dump();
  return reply;
}

BridgeReply TransferCasesTest::call_any(const std::string& cmd, Json own) {
  auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 120s);
  EXPECT_TRUE(r.has_value()) << cmd;
  return r.value_or(BridgeReply{});
}

void TransferCasesTest::openssh_sftp(const std::string& batch) {
  const auto r = openssh_sftp_run(batch);
  ASSERT_TRUE(r.ok()) << r.err;
}

}  // namespace bq::test
