// Pastes onto a disk that fills up, on every route against a test sshd: a copy that does not fit
// fails and says so, the entry it would have replaced stays whole, and nothing shortened is left
// under any name. Each case is read back from the disk (FullDiskScratch::expect_old_or_whole).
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

namespace fs = std::filesystem;

const char* const kRoutes[] = {"local", "wsl", "ssh", "builtin"};
constexpr std::size_t kDiskBytes = 128 * 1024;
const std::string kBig = random_bytes(4 * kDiskBytes, 11);  // never fits

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& src, const fs::path& disk)> prepare;
  std::vector<std::string> sources;  // names in the source folder, pasted in this order
  std::vector<std::string> must_arrive;  // fit before the disk filled: whole under their names
};

const Case kCases[] = {
    {"a file over an old one",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "big.bin", kBig);
       write_file(disk / "big.bin", "the old file");
     },
     {"big.bin"}, {}},
    {"a new file", [](const fs::path& src, const fs::path&) { write_file(src / "big.bin", kBig); }, {"big.bin"}, {}},
    {"a new folder whose second file does not fit",
     [](const fs::path& src, const fs::path&) {
       write_file(src / "set" / "a.txt", "small");
       write_file(src / "set" / "b.bin", kBig);
     },
     {"set"}, {}},
    {"a folder merged into one holding the old copies",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "set" / "a.txt", "small");
       write_file(src / "set" / "b.bin", kBig);
       write_file(src / "set" / "deeper" / "c.bin", kBig);
       write_file(disk / "set" / "a.txt", "old a");
       write_file(disk / "set" / "b.bin", "old b");
       write_file(disk / "set" / "deeper" / "c.bin", "old c");
       write_file(disk / "set" / "mine.txt", "not in the source");
     },
     {"set"}, {}},
    {"several entries, the last does not fit",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "small.txt", "fits");
       write_file(src / "big.bin", kBig);
       write_file(disk / "big.bin", "the old file");
     },
     {"small.txt", "big.bin"}, {"small.txt"}},
};

class PasteFullDisk : public FilerRoutesTest {};

TEST_F(PasteFullDisk, TheOldEntryStaysWholeAndNothingShortenedIsLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const std::string route : kRoutes) {
      SCOPED_TRACE(route);
      const FullDiskScratch scratch(next_scratch(), kDiskBytes, c.prepare);
      ASSERT_TRUE(scratch.mounted()) << scratch.why_not();

      Json paths = Json::array();
      for (const auto& n : c.sources) paths.push_back((scratch.src() / n).string());
      auto r = call("filer_copy_items", route, {{"srcPaths", paths}, {"destDir", scratch.disk().string()}});
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << "the disk is smaller than the copy";
      // cp names a full disk; the SFTP server reports it as its plain failure status, whose cause the
      // built-in route finds out.
      const auto text = r->value.get<std::string>();
      EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;

      scratch.expect_old_or_whole();
      const auto after = tree_of(scratch.disk());
      for (const auto& name : c.must_arrive) EXPECT_EQ(after.at(name), scratch.sources().at(name)) << name;
    }
  }
}

}  // namespace
}  // namespace bq::test
