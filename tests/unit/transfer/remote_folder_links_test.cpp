// The scp route's look at a remote folder whose whole copy failed: the folder's real path, its
// entries by kind (a link to a folder with its real path, one that leads nowhere, a subfolder that
// holds such links further down), as a host's POSIX `sh` and `find` answer, with busybox's tools
// alone and with dash and GNU's.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/test_env.hpp"
#include "transfer/remote_folder_links.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using Kind = RemoteFolderEntry::Kind;

// Each entry as "kind[ target][ holds links]", by name.
std::map<std::string, std::string> described(const RemoteFolder& f) {
  std::map<std::string, std::string> out;
  for (const auto& e : f.entries) {
    std::string d = e.kind == Kind::Folder ? "folder" : e.kind == Kind::FolderLink ? "folder link" : e.kind == Kind::Dangling ? "dangling" : "other";
    if (!e.target.empty()) d += " -> " + e.target;
    if (e.holds_links) d += " holding links";
    out[e.name] = d;
  }
  return out;
}

std::string records(std::initializer_list<std::string_view> each) {
  std::string out;
  for (const auto r : each) (out += r) += '\0';
  return out;
}

TEST(RemoteFolderLinks, AnswersReadBackOrAreRefused) {
  const auto f = read_remote_folder(records({"R/r/t", "dsub", "dplain", "Dext", "/r/out", "Xgone", "fa", "Bsub/deep/up", "Bext", "Bgone"}));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->folder);
  EXPECT_EQ(f->real, "/r/t");
  EXPECT_EQ(described(*f), (std::map<std::string, std::string>{{"sub", "folder holding links"}, {"plain", "folder"},
                                                               {"ext", "folder link -> /r/out"}, {"gone", "dangling"}, {"a", "other"}}));
  EXPECT_TRUE(f->holds_links());
  const auto clean = read_remote_folder(records({"R/r/t", "dsub", "fa"}));
  ASSERT_TRUE(clean);
  EXPECT_FALSE(clean->holds_links());
  EXPECT_TRUE(read_remote_folder(records({"X"}))->dangling);
  EXPECT_FALSE(read_remote_folder("")->folder) << "a file: no records";
  // Cut short, no real path first, a link without its target, an unknown kind, an empty path.
  for (const auto& bad : {records({"R/r"}) + "dsub", records({"fa"}), records({"R/r", "Dext"}), records({"R/r", "qodd"}),
                          records({"R"})})
    EXPECT_FALSE(read_remote_folder(bad).has_value()) << bad;
}

TEST(RemoteFolderLinks, TheScriptAnswersWithPosixToolsAlone) {
  test::TempDir dir;
  const auto root = dir.path() / "t";
  fs::create_directories(root / "sub" / "deep");
  fs::create_directories(root / "plain");
  fs::create_directories(dir.path() / "out side");
  std::ofstream(root / "a.txt") << "a";
  std::ofstream(root / "it's\nodd") << "b";
  fs::create_symlink("a.txt", root / "to file");
  fs::create_symlink("../out side", root / "ext");
  fs::create_symlink("missing", root / "gone");
  fs::create_symlink("../..", root / "sub" / "deep" / "up");
  const auto real_out = fs::canonical(dir.path() / "out side").string();
  const std::map<std::string, std::string> want = {
      {"a.txt", "other"},   {"it's\nodd", "other"},        {"to file", "other"},
      {"ext", "folder link -> " + real_out}, {"gone", "dangling"}, {"sub", "folder holding links"}, {"plain", "folder"}};

  const auto busybox = dir.path() / "busybox-bin";
  fs::create_directories(busybox);
  for (const char* tool : {"sh", "find", "printf", "pwd"}) fs::create_symlink("/usr/bin/busybox", busybox / tool);
  for (const auto& [host, path] : {std::pair<std::string, std::string>{"busybox", busybox.string()}, {"dash and GNU", "/usr/bin:/bin"}}) {
    SCOPED_TRACE(host);
    platform::RunOptions options;
    options.env = {{"PATH", path}};
    options.time_limit = std::chrono::seconds(60);
    const auto sh = host == "busybox" ? (busybox / "sh").string() : std::string("/bin/sh");
    const auto run = [&](const fs::path& in, const std::string& name) {
      const auto r = platform::run_capture({sh, "-c", remote_folder_script(in.string(), name)}, options);
      EXPECT_TRUE(r && r->ok()) << (r ? r->err : r.error());
      return r ? read_remote_folder(r->out) : std::nullopt;
    };
    const auto f = run(dir.path(), "t");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->real, fs::canonical(root).string());
    EXPECT_EQ(described(*f), want);
    // Reached through a link, a folder is the one it leads to.
    const auto through = run(root, "ext");
    ASSERT_TRUE(through);
    EXPECT_EQ(through->real, real_out);
    EXPECT_TRUE(through->entries.empty());
    EXPECT_TRUE(run(root, "gone")->dangling);
    EXPECT_FALSE(run(root, "a.txt")->folder);
  }
}

}  // namespace
}  // namespace bq::transfer
