// Copy and move over one SFTP session, against OpenSSH's sftp-server over pipes, each case with the
// server's posix-rename and with the rename-aside way a server without it takes: what replaces what,
// what is refused with nothing touched, that modes come out as `cp` makes them, and that a failure
// leaves the old target whole with nothing of ours beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "filer/paste_plan.hpp"
#include "filer/sftp_paste.hpp"
#include "platform/spawn.hpp"
#include "support/filer_scratch.hpp"
#include "support/sftp_server_pipes.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;
using test::TreeSnapshot;

enum class Op { Copy, Move };

std::expected<void, std::string> paste(sftp::SftpClient& client, Op op, const std::vector<std::string>& sources,
                                       const std::string& dest, bool posix_rename) {
  auto plan = plan_paste(sources, dest);
  if (!plan) return std::unexpected(plan.error());
  const ReplaceWith how{.posix_rename = posix_rename};
  const auto trimmed = trim_destination(dest);
  return op == Op::Copy ? sftp_copy_entries(client, *plan, trimmed, how) : sftp_move_entries(client, *plan, trimmed, how);
}

class SftpPaste : public ::testing::Test {
protected:
  void SetUp() override {
    client_ = test::sftp_server_client();
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(client_->extensions().posix_rename) << "this sftp-server offers posix-rename; both ways are tested here";
  }

  // A scratch with the hostile tree, "outside" and an empty "dest".
  fs::path fresh_scratch() {
    const auto dir = test::make_scratch(root_.path() / fmt::format("scratch {}", ++scratches_));
    fs::create_directory(dir / "dest");
    return dir;
  }

  test::TempDir root_;
  std::shared_ptr<sftp::SftpClient> client_;
  int scratches_ = 0;
};

const auto kFileAt = [](const char* name) { return [name](const fs::path& d) { std::ofstream(d / "dest" / name) << "old content"; }; };
const auto kLinkOutAt = [](const char* name) {
  return [name](const fs::path& d) { fs::create_symlink("../outside/keep", d / "dest" / name); };
};

TEST_F(SftpPaste, ReplacesWhatARenameReplacesAndRefusesTheRest) {
  struct Row {
    const char* name;
    Op op;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> sources;  // below "tree"
    std::string dest;                  // below the scratch
    std::function<void(TreeSnapshot&)> expected;  // null: refused with `error`, nothing changed
    const char* error = nullptr;
  };
  const auto moved = [](const std::string& name) {
    return [name](TreeSnapshot& t) { test::erase_keys(t, "dest/" + name); test::move_keys(t, "tree/" + name, "dest/" + name); };
  };
  const auto copied = [](const std::string& name) {
    return [name](TreeSnapshot& t) { test::erase_keys(t, "dest/" + name); test::copy_keys(t, "tree/" + name, "dest/" + name); };
  };
  const Row rows[] = {
      {"move a file over a file", Op::Move, kFileAt("it's"), {"it's"}, "dest", moved("it's")},
      {"move a file over a link, the link's target untouched", Op::Move, kLinkOutAt("it's"), {"it's"}, "dest", moved("it's")},
      {"move a link over a file", Op::Move, kFileAt("dangling"), {"dangling"}, "dest", moved("dangling")},
      {"move a folder over an empty folder", Op::Move, [](const fs::path& d) { fs::create_directory(d / "dest" / "sub dir"); },
       {"sub dir"}, "dest", moved("sub dir")},
      {"move a folder over a folder with contents", Op::Move,
       [](const fs::path& d) { fs::create_directories(d / "dest" / "sub dir" / "mine"); }, {"sub dir"}, "dest", nullptr,
       "Directory not empty"},
      {"move a file over a folder", Op::Move, [](const fs::path& d) { fs::create_directory(d / "dest" / "it's"); }, {"it's"}, "dest",
       nullptr, "Is a directory"},
      {"move a folder over a file", Op::Move, kFileAt("sub dir"), {"sub dir"}, "dest", nullptr, "Not a directory"},
      {"move onto itself through a linked destination", Op::Move,
       [](const fs::path& d) { fs::create_directory_symlink("../tree", d / "dest" / "to tree"); }, {"it's"}, "dest/to tree", nullptr,
       "onto itself"},
      {"copy a file over a file", Op::Copy, kFileAt("it's"), {"it's"}, "dest", copied("it's")},
      // As `cp` writes it: a link at the target stays, and the file it names takes the content.
      {"copy a file over a link, through it", Op::Copy, kLinkOutAt("it's"), {"it's"}, "dest",
       [](TreeSnapshot& t) { t["outside/keep"] = t["tree/it's"]; }},
      {"copy a link over a file", Op::Copy, kFileAt("dangling"), {"dangling"}, "dest", copied("dangling")},
      {"copy a folder into a folder whose entries are links out", Op::Copy,
       [](const fs::path& d) {
         fs::create_directory(d / "dest" / "sub dir");
         fs::create_symlink("../../outside/keep", d / "dest" / "sub dir" / "inner");
         fs::create_directory_symlink("../../outside", d / "dest" / "sub dir" / "out link");
       },
       {"sub dir"}, "dest",
       [&](TreeSnapshot& t) {
         const auto through = t.at("dest/sub dir/inner");
         copied("sub dir")(t);
         t["dest/sub dir/inner"] = through;
         t["outside/keep"] = t["tree/sub dir/inner"];
       }},
      {"copy a folder over a link to a folder", Op::Copy,
       [](const fs::path& d) { fs::create_directory_symlink("../outside", d / "dest" / "sub dir"); }, {"sub dir"}, "dest",
       copied("sub dir")},
      {"copy a file over a folder", Op::Copy, [](const fs::path& d) { fs::create_directory(d / "dest" / "it's"); }, {"it's"}, "dest",
       nullptr, "cannot overwrite a folder"},
      {"copy a folder into itself through a linked destination", Op::Copy,
       [](const fs::path& d) { fs::create_directory_symlink("../tree/sub dir", d / "dest" / "to sub"); }, {"sub dir"},
       "dest/to sub", nullptr, "into itself"},
      {"copy a missing entry after a good one", Op::Copy, nullptr, {"-dash", "gone"}, "dest", nullptr, "No such file or directory"},
  };
  for (const auto& row : rows) {
    for (const bool posix : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", row.name, posix ? "posix-rename" : "renamed aside"));
      const auto dir = fresh_scratch();
      if (row.prepare) row.prepare(dir);
      auto want = test::snapshot_tree(dir);
      std::vector<std::string> sources;
      for (const auto& s : row.sources) sources.push_back((dir / "tree" / s).string());
      auto r = paste(*client_, row.op, sources, (dir / row.dest).string() + "/", posix);
      if (row.expected) {
        EXPECT_TRUE(r.has_value()) << r.error();
        row.expected(want);
        want = test::without_owners(want);
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().find(row.error), std::string::npos) << r.error();
      }
      // The exact key set also shows that no temporary or aside entry was left behind.
      test::expect_tree(row.expected ? test::without_owners(test::snapshot_tree(dir)) : test::snapshot_tree(dir), want);
    }
  }
}

// Modes as `cp -R -P` gives them (the same umask for both): permission bits of files, a folder's
// sticky bit too, no set-user-ID or set-group-ID; a read-only folder gets its contents first.
TEST_F(SftpPaste, ModesComeOutAsCpMakesThem) {
  const auto dir = fresh_scratch();
  const auto src = dir / "modes";
  test::add_mode_entries(src);
  fs::create_directory(dir / "by cp");

  auto ours = paste(*client_, Op::Copy, {src.string()}, (dir / "dest").string(), true);
  ASSERT_TRUE(ours.has_value()) << ours.error();
  auto cp = platform::run_capture({"cp", "-R", "-P", "--", src.string(), (dir / "by cp").string() + "/"});
  ASSERT_TRUE(cp && cp->ok()) << (cp ? cp->err : cp.error());
  test::expect_tree(test::snapshot_tree(dir / "dest"), test::snapshot_tree(dir / "by cp"));
  EXPECT_EQ(test::describe_entry(dir / "dest" / "modes" / "read only").substr(0, 8), "dir 0555");
}

// A file of many of the server's blocks, read ahead and written as the blocks arrive.
TEST_F(SftpPaste, ALargeFileArrivesByteForByte) {
  const auto dir = fresh_scratch();
  const std::string data = test::random_bytes((5u << 20) + 3, 9);
  std::ofstream(dir / "big", std::ios::binary) << data;
  auto r = paste(*client_, Op::Copy, {(dir / "big").string()}, (dir / "dest").string(), true);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(test::read_file(dir / "dest" / "big") == data);
}

// A move that the server cannot make (the source on another file system) over an existing file:
// the old file stays where it was, whole, with nothing of ours beside it, and so does the source.
TEST_F(SftpPaste, AFailedMoveLeavesTheOldTargetWhole) {
  char shm_template[] = "/dev/shm/bq-paste-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(shm_template) == nullptr) GTEST_SKIP() << "no /dev/shm to move from";
  const fs::path other(shm_template);
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{other};
  struct stat a {}, b {};
  ::stat(other.c_str(), &a);
  ::stat(root_.path().c_str(), &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system: no rename fails here";

  for (const bool posix : {true, false}) {
    SCOPED_TRACE(posix ? "posix-rename" : "renamed aside");
    const auto dir = fresh_scratch();
    std::ofstream(dir / "dest" / "moved") << "old content";
    std::ofstream(other / "moved") << "new content";
    const auto before = test::snapshot_tree(dir);
    const auto source_before = test::snapshot_tree(other);
    auto r = paste(*client_, Op::Move, {(other / "moved").string()}, (dir / "dest").string(), posix);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Builtin SFTP: ")) << r.error();
    test::expect_tree(test::snapshot_tree(dir), before);
    test::expect_tree(test::snapshot_tree(other), source_before);
  }
}

// A copy whose source fails to read part-way (the server's own memory, unmapped at its start):
// the old target stays whole and no temporary file is left.
TEST_F(SftpPaste, AFailedCopyLeavesTheOldTargetWhole) {
  for (const bool posix : {true, false}) {
    SCOPED_TRACE(posix ? "posix-rename" : "renamed aside");
    const auto dir = fresh_scratch();
    std::ofstream(dir / "dest" / "mem") << "old content";
    const auto before = test::snapshot_tree(dir);
    auto r = paste(*client_, Op::Copy, {"/proc/self/mem"}, (dir / "dest").string(), posix);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Builtin SFTP: ")) << r.error();
    test::expect_tree(test::snapshot_tree(dir), before);
  }
}

}  // namespace
}  // namespace bq::filer
