// What the built-in backend says when OpenSSH's SFTP server refuses a change with its plain
// "Failure", the only word SFTP version 3 has for a name that is taken, another filesystem and a
// full disk. Our answer must name the path and the reason and leave every file as it was; OpenSSH's
// own `sftp` then runs the same change on the same files and hears nothing better.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/small_tmpfs.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 128 * 1024;

// tree_of with each file's content as its size and a digest: a failure shows what changed.
std::map<std::string, std::string> summary_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& [path, content] : tree_of(root))
    out[path] = fmt::format("{} bytes {:016x}", content.size(), std::hash<std::string>{}(content));
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Words {
  std::string english, japanese;
};

// A scratch whose "disk" is a small tmpfs: another filesystem than "src", and one that fills up.
struct Case {
  const char* name;
  std::function<void(const fs::path& src, const fs::path& disk)> prepare;
  // OpenSSH's sftp batch doing the same (none where it does not refuse), and our command with its
  // own keys, on the same files.
  std::function<std::string(const fs::path& src, const fs::path& disk)> sftp_batch;
  const char* cmd;
  std::function<Json(const fs::path& src, const fs::path& disk)> args;
  std::function<fs::path(const fs::path& src, const fs::path& disk)> named;  // the path the refusal names
  Words reason;
};

const std::string kBig = random_bytes(4 * kDiskBytes, 21);

const Case kCases[] = {
    {"a rename onto a name that is taken",
     [](const fs::path& src, const fs::path&) {
       write_file(src / "a.txt", "the a");
       write_file(src / "b.txt", "the b");
     },
     // OpenSSH's sftp renames with posix-rename, which replaces b.txt: no refusal to compare with.
     [](const fs::path&, const fs::path&) { return std::string(); },
     "filer_rename",
     [](const fs::path& src, const fs::path&) { return Json{{"path", src.string()}, {"oldName", "a.txt"}, {"newName", "b.txt"}}; },
     [](const fs::path& src, const fs::path&) { return src / "b.txt"; },
     {"File exists", "同じ名前の項目が既にあります"}},
    {"a move onto another filesystem",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "note.txt", "the new note");
       write_file(disk / "keep.txt", "kept");
     },
     [](const fs::path& src, const fs::path& disk) {
       return fmt::format("rename \"{}\" \"{}\"\n", (src / "note.txt").string(), (disk / "note.txt").string());
     },
     "filer_move_items",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"srcPaths", Json::array({(src / "note.txt").string()})}, {"destDir", disk.string()}};
     },
     [](const fs::path&, const fs::path& disk) { return disk / "note.txt"; },
     {"Refusing to move to another filesystem", "別のファイルシステムへの移動"}},
    {"an upload onto a full disk",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "big.bin", kBig);
       write_file(disk / "big.bin", "the old file");
     },
     [](const fs::path& src, const fs::path& disk) {
       return fmt::format("put \"{}\" \"{}\"\n", (src / "big.bin").string(), (disk / "big.bin").string());
     },
     "filer_upload_file",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"localPath", (src / "big.bin").string()}, {"remotePath", (disk / "big.bin").string()}};
     },
     // The upload writes a partial beside the old file and names that file.
     [](const fs::path&, const fs::path& disk) { return disk / ""; },
     {"No space left on device", "ディスクの空き容量がありません"}},
};

class BuiltinRefusalWords : public FilerRoutesTest {};

TEST_F(BuiltinRefusalWords, EveryRefusalNamesThePathAndTheReasonWhereSftpSaysFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  set_backend(*page_, "builtin");
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    set_setting(*page_, "language", language);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      const FullDiskScratch scratch(next_scratch(), kDiskBytes, c.prepare);
      ASSERT_TRUE(scratch.mounted()) << scratch.why_not();
      const auto src = scratch.src(), disk = scratch.disk();
      const auto src_before = summary_of(src), disk_before = summary_of(disk);

      auto r = call(c.cmd, "builtin", c.args(src, disk));
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << r->value.dump();
      const auto text = r->value.get<std::string>();
      EXPECT_TRUE(text.starts_with("Builtin SFTP: " + c.named(src, disk).string())) << text;
      const auto& reason = std::string(language) == "ja" ? c.reason.japanese : c.reason.english;
      EXPECT_NE(text.find(reason), std::string::npos) << text;
      EXPECT_EQ(text.find("Failure"), std::string::npos) << text;
      EXPECT_EQ(summary_of(src), src_before);
      EXPECT_EQ(summary_of(disk), disk_before);

      // OpenSSH's sftp, on the same files, is refused too and hears no more than the plain failure.
      if (const auto batch = c.sftp_batch(src, disk); !batch.empty()) {
        const auto theirs = openssh_sftp_run(batch);
        EXPECT_FALSE(theirs.ok()) << "OpenSSH's sftp did it";
        EXPECT_NE(theirs.err.find("\": Failure"), std::string::npos) << theirs.err;
      }
    }
  }
}

}  // namespace
}  // namespace bq::test
