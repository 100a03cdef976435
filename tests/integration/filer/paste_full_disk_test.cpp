// Pastes onto a disk that fills up, on every route against a test sshd: a copy that does not fit
// fails and says so, the entry it would have replaced stays whole, and nothing shortened is left
// under any name. Each case is read back from the disk: every entry there afterwards is either what
// was there before or a whole copy of its source.
#include <sys/stat.h>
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

// Every entry below `root` by its path there: a file's bytes, "folder", or "link -> target".
std::map<std::string, std::string> entries_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "link -> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "folder";
    else out[rel] = read_file(e.path());
  }
  return out;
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
      const auto dir = next_scratch();
      struct stat owner {};
      ASSERT_EQ(::stat(dir.c_str(), &owner), 0);
      SmallTmpfs disk(dir / "disk", kDiskBytes, owner.st_uid, owner.st_gid);
      ASSERT_TRUE(disk.mounted()) << disk.why_not();
      const auto src = dir / "src";
      c.prepare(src, disk.path());
      chown_tree(src, owner.st_uid, owner.st_gid);
      chown_tree(disk.path(), owner.st_uid, owner.st_gid);
      const auto sources_before = entries_below(src);
      const auto before = entries_below(disk.path());

      Json paths = Json::array();
      for (const auto& n : c.sources) paths.push_back((src / n).string());
      auto r = call("filer_copy_items", route, {{"srcPaths", paths}, {"destDir", disk.path().string()}});
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << "the disk is smaller than the copy";
      // The SFTP server reports a full disk as a plain failure; cp names it.
      if (route != "builtin") EXPECT_NE(r->value.get<std::string>().find("No space left on device"), std::string::npos) << r->value.dump();

      const auto after = entries_below(disk.path());
      for (const auto& [path, was] : before) {
        EXPECT_TRUE(after.contains(path)) << "lost: " << path;
      }
      for (const auto& [path, now] : after) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fs::path(path).filename().string().find(".brisquel-"), std::string::npos) << "a partial copy is left";
        const bool as_before = before.contains(path) && before.at(path) == now;
        const bool whole_copy = sources_before.contains(path) && sources_before.at(path) == now;
        EXPECT_TRUE(as_before || whole_copy) << "neither the old entry nor a whole copy: " << now.size() << " bytes";
      }
      for (const auto& name : c.must_arrive) EXPECT_EQ(after.at(name), sources_before.at(name)) << name;
      EXPECT_EQ(entries_below(src), sources_before) << "the source is untouched";
    }
  }
}

}  // namespace
}  // namespace bq::test
