// Which remote names a download takes, on every remote route against a test sshd: every name this
// file system can hold arrives byte for byte (a line break and an escape included), a selected entry
// and an entry inside a folder alike, and a link to a folder is followed without going round a loop.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

const std::string kNewline = "new\nline.txt";
const std::string kOsc = "title\x1b]0;pwned\x07.txt";
// Near NAME_MAX: a partial name made from it would not fit, the hidden fixed-length one does.
const std::string kLong = std::string(246, 'l') + ".bin";

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::set<std::string> names_below(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// "r": a name with a line break, one with an escape sequence, one near NAME_MAX, a plain file, a
// folder "sub" with a file and a link back up to "r", and "linked", a link to "sub".
fs::path make_remote(const fs::path& dir) {
  const auto r = dir / "r";
  write_file(r / kNewline, "line break");
  write_file(r / kOsc, "escape");
  write_file(r / kLong, "long name");
  write_file(r / "ok.txt", "fine");
  write_file(r / "sub" / "f.txt", "inside");
  fs::create_symlink("..", r / "sub" / "up");
  fs::create_symlink("sub", r / "linked");
  struct stat owner {};
  ::stat(dir.parent_path().c_str(), &owner);
  chown_tree(dir, owner.st_uid, owner.st_gid);
  return r;
}

// The four files of "r", each read back from `dir` under its own name.
void expect_files(const fs::path& dir) {
  EXPECT_EQ(read_file(dir / kNewline), "line break");
  EXPECT_EQ(read_file(dir / kOsc), "escape");
  EXPECT_EQ(read_file(dir / kLong), "long name");
  EXPECT_EQ(read_file(dir / "ok.txt"), "fine");
}

struct Route {
  const char* backend;
  bool folders;  // the walk is ours (the scp route hands a folder to scp whole)
};
const Route kRoutes[] = {{"builtin", true}, {"sftp", true}, {"scp", false}};

class DownloadNames : public FilerRoutesTest {
protected:
  // A fresh scratch with the remote tree and an empty folder to save into, on the route's backend.
  struct Scratch {
    fs::path dir, r, save;
  };
  Scratch prepare(const Route& route) {
    set_backend(*page_, route.backend);
    const auto dir = next_scratch();
    const auto r = make_remote(dir);
    fs::create_directories(dir / "save");
    return {dir, r, dir / "save"};
  }

  BridgeReply download(const Json& remotes, const fs::path& save, const fs::path& base) {
    auto reply = page_->call("filer_download_items",
                             pane_args("ssh", {{"remotePaths", remotes}, {"saveToDir", save.string()}, {"basePath", base.string()}}));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(BridgeReply{});
  }
};

TEST_F(DownloadNames, SelectedEntriesArriveUnderTheirOwnNames) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.backend);
    const auto [dir, r, save] = prepare(route);
    const Json remotes = {(r / kNewline).string(), (r / kOsc).string(), (r / kLong).string(), (r / "ok.txt").string()};
    const auto reply = download(remotes, save, r);
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(names_below(save), (std::set<std::string>{kNewline, kOsc, kLong, "ok.txt"})) << "nothing else, no partial";
    expect_files(save);
  }
}

TEST_F(DownloadNames, AFolderBringsEveryNameAndFollowsLinksOnce) {
  for (const auto& route : kRoutes) {
    if (!route.folders) continue;
    SCOPED_TRACE(route.backend);
    const auto [dir, r, save] = prepare(route);
    const auto reply = download(Json::array({r.string()}), save, dir);
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    // "linked" arrives as a folder with the file; neither "up" goes round to "r" again.
    EXPECT_EQ(names_below(save), (std::set<std::string>{"r", "r/" + kNewline, "r/" + kOsc, "r/ok.txt", "r/" + kLong, "r/sub",
                                                        "r/sub/f.txt", "r/linked", "r/linked/f.txt"}));
    expect_files(save / "r");
    EXPECT_EQ(read_file(save / "r" / "linked" / "f.txt"), "inside");
    EXPECT_FALSE(fs::is_symlink(save / "r" / "linked"));
  }
}

}  // namespace
}  // namespace bq::test
