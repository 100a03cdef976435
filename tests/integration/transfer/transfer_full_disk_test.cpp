// Uploads and downloads onto a disk that fills up, on every backend against a test sshd: the local
// save folder of a download, or the remote folder of an upload, is a small tmpfs. The transfer
// fails, the file it would have replaced stays whole, and nothing shortened is left under any name
// (FullDiskScratch::expect_old_or_whole, read back from the disk).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/small_tmpfs.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 128 * 1024;
const std::string kBig = random_bytes(4 * kDiskBytes, 13);  // never fits

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// "src": a big file and a folder "set" with a small and a big file; the disk holds old copies of
// both big files.
void prepare(const fs::path& src, const fs::path& disk) {
  write_file(src / "big.bin", kBig);
  write_file(src / "set" / "a.txt", "small");
  write_file(src / "set" / "b.bin", kBig);
  write_file(disk / "big.bin", "the old file");
  write_file(disk / "set" / "b.bin", "the old b");
}

struct Case {
  const char* name;
  const char* cmd;
  std::function<Json(const fs::path& src, const fs::path& disk)> args;
};

const Case kCases[] = {
    {"download a file over an old one", "filer_download_file",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"remotePath", (src / "big.bin").string()}, {"saveTo", (disk / "big.bin").string()}};
     }},
    {"download items over old ones", "filer_download_items",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"remotePaths", Json::array({(src / "set").string(), (src / "big.bin").string()})},
                   {"saveToDir", disk.string()}, {"basePath", src.string()}};
     }},
    {"upload a file over an old one", "filer_upload_file",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"localPath", (src / "big.bin").string()}, {"remotePath", (disk / "big.bin").string()}};
     }},
    {"upload items over old ones", "filer_upload_items",
     [](const fs::path& src, const fs::path& disk) {
       return Json{{"localPaths", Json::array({(src / "set").string(), (src / "big.bin").string()})}, {"remoteDir", disk.string()}};
     }},
};

class TransferFullDisk : public FilerRoutesTest {};

TEST_F(TransferFullDisk, TheOldFileStaysWholeAndNothingShortenedIsLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const char* backend : {"builtin", "sftp", "scp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      const FullDiskScratch scratch(next_scratch(), kDiskBytes, prepare);
      ASSERT_TRUE(scratch.mounted()) << scratch.why_not();

      auto r = page_->call(c.cmd, pane_args("ssh", c.args(scratch.src(), scratch.disk())), std::chrono::seconds(60));
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << "the disk is smaller than the copy";
      // A full disk in the system's words, also where the SFTP server sent only its plain failure
      // status. OpenSSH's scp speaks for itself: it passes that status on, or tells a folder's
      // download cut short, without its reason.
      const auto text = r->value.get<std::string>();
      const bool scp = backend == std::string("scp");
      EXPECT_TRUE(text.find("No space left on device") != std::string::npos ||
                  (scp && (text.find(": Failure") != std::string::npos || text.find("scp: Download of file") != std::string::npos)))
          << text;
      scratch.expect_old_or_whole();
      EXPECT_EQ(read_file(scratch.disk() / "big.bin"), "the old file");
    }
  }
}

// A file written over in place (every upload over a file that is there) grows first: the new
// content fits beside the old file, but not both at the new length. The old file keeps its length
// and every byte.
TEST_F(TransferFullDisk, AFileThatOutgrowsTheDiskWhenFilledInPlaceKeepsItsOldBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string old_bytes = random_bytes(kDiskBytes * 5 / 16, 17), new_bytes = random_bytes(kDiskBytes * 9 / 16, 19);
  for (const char* backend : {"builtin", "sftp", "scp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    const FullDiskScratch scratch(next_scratch(), kDiskBytes, [&](const fs::path& src, const fs::path& disk) {
      write_file(src / "grow.bin", new_bytes);
      write_file(disk / "grow.bin", old_bytes);
    });
    ASSERT_TRUE(scratch.mounted()) << scratch.why_not();
    auto r = page_->call("filer_upload_file",
                         pane_args("ssh", {{"localPath", (scratch.src() / "grow.bin").string()},
                                           {"remotePath", (scratch.disk() / "grow.bin").string()}}),
                         std::chrono::seconds(60));
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok) << "both copies at the new length do not fit";
    scratch.expect_old_or_whole();
    EXPECT_TRUE(read_file(scratch.disk() / "grow.bin") == old_bytes) << "the old file changed";
  }
}

// A disk with room but no free entry: the new content cannot be staged beside the file, and writing
// it in place instead would lose the old file on any later failure. Every route refuses in words and
// keeps the old file; the scp route (which stages the same way) is the control.
TEST_F(TransferFullDisk, ADiskWithoutAFreeInodeKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string old_bytes = random_bytes(1 << 20, 23), new_bytes = random_bytes(3 << 19, 31);
  for (const char* backend : {"builtin", "sftp", "scp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    const auto dir = next_scratch();
    struct stat owner {};
    ASSERT_EQ(::stat(dir.c_str(), &owner), 0);
    const SmallTmpfs disk(dir / "disk", 8 << 20, owner.st_uid, owner.st_gid, 64);
    ASSERT_TRUE(disk.mounted()) << disk.why_not();
    write_file(dir / "src" / "target.bin", new_bytes);
    const auto target = disk.path() / "target.bin";
    write_file(target, old_bytes);
    // Every inode used: small files until the disk refuses another.
    for (int i = 0;; ++i) {
      std::ofstream f(disk.path() / fmt::format("fill{}", i));
      if (!f) break;
      ASSERT_LT(i, 1000) << "the disk never ran out of inodes";
    }
    ASSERT_EQ(::chown(target.c_str(), owner.st_uid, owner.st_gid), 0);
    auto r = page_->call("filer_upload_file",
                         pane_args("ssh", {{"localPath", (dir / "src" / "target.bin").string()}, {"remotePath", target.string()}}),
                         std::chrono::seconds(60));
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok) << "nothing can be staged";
    const auto text = r->value.get<std::string>();
    if (backend != std::string("scp")) {
      EXPECT_NE(text.find(target.string() + ": No space left on device"), std::string::npos) << text;
      EXPECT_NE(text.find("the old file is kept"), std::string::npos) << text;
    }
    EXPECT_TRUE(read_file(target) == old_bytes) << "the old file changed: " << text;
  }
}

}  // namespace
}  // namespace bq::test
