// The `scp` backend and the file pane's commands over SSH on a host without GNU's tools, as macOS and
// the BSDs are: a real test sshd whose sessions find, first on their PATH, a `stat` that refuses
// `-c` (BSD's takes its format after `-f`), a `find` without `-printf`, an `mv` that refuses `-T`,
// an `ls` without long options and a `wc` that pads its count as BSD's does. Copies come whole, a
// name holding a line feed included, and every entry command works. Its `sh` turns the first shell
// probe down as a shell whose startup failed once would: that answer is not kept, the next operation
// asks again. A host that cannot tell sizes at all (no `find`) still copies, on scp's word.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/small_tmpfs.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::unknown) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (mode != fs::perms::unknown) fs::permissions(path, mode);
}

constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;

// The host's tools, each refusing what its BSD namesake refuses and otherwise handing over to
// GNU's; `state` is where they leave what the test reads back (writable by the login user).
void write_tools(const fs::path& bin, const fs::path& state) {
  const auto refuse = [](const char* tool, const char* why) {
    return std::string("echo \"") + tool + ": " + why + "\" >&2; exit 1";
  };
  write_file(bin / "stat",
             "#!/bin/sh\n"
             "follow= fmt=\n"
             "while [ $# -gt 0 ]; do case $1 in\n"
             "  -L) follow=-L ;; -f) fmt=$2; shift ;; --) shift; break ;;\n"
             "  -*) " + refuse("stat", "illegal option -- ${1#-}") + " ;;\n"
             "  *) break ;;\n"
             "esac; shift; done\n"
             "[ -n \"$fmt\" ] || { " + refuse("stat", "usage: stat [-FLnq] [-f format] file") + "; }\n"
             "exec /usr/bin/stat $follow -c \"$(printf '%s' \"$fmt\" | sed 's/%z/%s/g; s/%m/%Y/g')\" -- \"$@\"\n",
             kExecutable);
  write_file(bin / "find",
             "#!/bin/sh\n"
             "if [ -e '" + (state / "no-find").string() + "' ]; then\n"
             "  echo >> '" + (state / "find-missed").string() + "'; echo 'sh: find: not found' >&2; exit 127\n"
             "fi\n"
             "for a do case $a in -printf|-fprintf|-print0|-delete|-maxdepth|-quit) " + refuse("find", "$a: unknown primary or operator") + " ;; esac; done\n"
             "exec /usr/bin/find \"$@\"\n",
             kExecutable);
  write_file(bin / "mv",
             "#!/bin/sh\n"
             "for a do case $a in --) break ;; -T*|-*T*|--?*) " + refuse("mv", "illegal option -- T") + " ;; esac; done\n"
             "exec /bin/mv \"$@\"\n",
             kExecutable);
  write_file(bin / "ls",
             "#!/bin/sh\n"
             "for a do case $a in --) break ;; --?*) echo \"$a\" >> '" + (state / "ls-refused").string() + "'; " +
                 refuse("ls", "unrecognized option '$a'") + " ;; esac; done\n"
             "exec /bin/ls \"$@\"\n",
             kExecutable);
  write_file(bin / "wc",
             "#!/bin/sh\n"
             "if [ \"$*\" = -c ]; then n=$(/usr/bin/wc -c) || exit 1; printf '%8d\\n' \"$n\"; exit 0; fi\n"
             "exec /usr/bin/wc \"$@\"\n",
             kExecutable);
  write_file(bin / "sh",
             "#!/bin/sh\n"
             "case \"$*\" in *bq-shell-runs*)\n"
             "  echo probe >> '" + (state / "probes").string() + "'\n"
             "  if mkdir '" + (state / "refused-once").string() + "' 2>/dev/null; then\n"
             "    echo 'sh: 1: cannot fork: Resource temporarily unavailable' >&2; exit 2\n"
             "  fi ;;\n"
             "esac\n"
             "exec /bin/sh \"$@\"\n",
             kExecutable);
}

// A folder that the login user may read and write to, outside the test's private scratch tree (and
// its private TMPDIR).
fs::path shared_dir() {
  std::string tmpl = "/tmp/bq-non-gnu-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::permissions(tmpl, kExecutable);
  fs::create_directories(fs::path(tmpl) / "bin");
  fs::permissions(fs::path(tmpl) / "bin", kExecutable);
  fs::create_directories(fs::path(tmpl) / "state");
  fs::permissions(fs::path(tmpl) / "state", fs::perms::all);
  return tmpl;
}

class NonGnuHost : public testing::Test {
protected:
  NonGnuHost() {
    sshd_.write_client_home(home_, "web");
    page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
    set_backend(*page_, "scp");
  }
  ~NonGnuHost() override {
    std::error_code ec;
    fs::remove_all(host_, ec);
  }

  // The remote files are the ssh user's, as that user's own uploads would be.
  void own_remote() {
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    chown_tree(sshd_.work_dir(), st.st_uid, st.st_gid);
  }
  BridgeReply call(const std::string& cmd, Json own) {
    auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 120s);
    EXPECT_TRUE(r.has_value()) << cmd << ": no answer";
    return r.value_or(BridgeReply{});
  }
  void expect_ok(const std::string& cmd, Json own) {
    const auto r = call(cmd, std::move(own));
    EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
  }
  int probes() const {
    std::ifstream in(host_ / "state" / "probes");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Down and up, one file and a folder, each as a single command and as items.
  void copy_both_ways(const std::string& label) {
    SCOPED_TRACE(label);
    const auto work = sshd_.work_dir() / label;
    const auto local = root_.path() / label;
    const std::string body = random_bytes(70000);
    write_file(work / "f.bin", body);
    write_file(work / "tree" / "a.txt", "aaaa");
    write_file(work / "tree" / "sub" / "two\nlines", std::string(3000, 'n'));
    write_file(work / "tree" / "sub" / "empty", "");
    own_remote();
    fs::create_directories(local / "items");

    expect_ok("filer_download_file", {{"remotePath", (work / "f.bin").string()}, {"saveTo", (local / "one.bin").string()}});
    EXPECT_EQ(read_file(local / "one.bin"), body);
    expect_ok("filer_download_items", {{"remotePaths", Json::array({(work / "f.bin").string(), (work / "tree").string()})},
                                       {"saveToDir", (local / "items").string()}, {"basePath", work.string()}});
    EXPECT_EQ(read_file(local / "items" / "f.bin"), body);
    EXPECT_EQ(read_file(local / "items" / "tree" / "a.txt"), "aaaa");
    EXPECT_EQ(read_file(local / "items" / "tree" / "sub" / "two\nlines"), std::string(3000, 'n'));
    EXPECT_TRUE(fs::is_regular_file(local / "items" / "tree" / "sub" / "empty"));

    const auto up = sshd_.work_dir() / (label + " up");
    fs::create_directories(up);
    own_remote();
    expect_ok("filer_upload_file", {{"localPath", (local / "one.bin").string()}, {"remotePath", (up / "single.bin").string()}});
    EXPECT_EQ(read_file(up / "single.bin"), body);
    expect_ok("filer_upload_items", {{"localPaths", Json::array({(local / "items" / "tree").string(), (local / "one.bin").string()})},
                                     {"remoteDir", up.string()}});
    EXPECT_EQ(read_file(up / "one.bin"), body);
    EXPECT_EQ(read_file(up / "tree" / "a.txt"), "aaaa");
    EXPECT_EQ(read_file(up / "tree" / "sub" / "two\nlines"), std::string(3000, 'n'));
    EXPECT_TRUE(fs::is_regular_file(up / "tree" / "sub" / "empty"));

    // A file written over keeps its mode, read from the host's plain `ls`; the local copy is private.
    constexpr auto kGroupRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    write_file(up / "kept.sh", "old", kGroupRuns);
    own_remote();
    write_file(local / "kept.sh", "new", fs::perms::owner_read | fs::perms::owner_write);
    expect_ok("filer_upload_file", {{"localPath", (local / "kept.sh").string()}, {"remotePath", (up / "kept.sh").string()}});
    EXPECT_EQ(read_file(up / "kept.sh"), "new");
    EXPECT_EQ(fs::status(up / "kept.sh").permissions(), kGroupRuns);
    // Filled in place with the host's tools, the file grows and is cut to each new length.
    for (const std::string text : {std::string("grown text"), std::string(70000, 'g'), std::string("cut")}) {
      write_file(local / "kept.sh", text, fs::perms::owner_read | fs::perms::owner_write);
      expect_ok("filer_upload_file", {{"localPath", (local / "kept.sh").string()}, {"remotePath", (up / "kept.sh").string()}});
      EXPECT_EQ(read_file(up / "kept.sh"), text);
      EXPECT_EQ(fs::status(up / "kept.sh").permissions(), kGroupRuns);
    }
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path host_ = [] {
    auto dir = shared_dir();
    write_tools(dir / "bin", dir / "state");
    return dir;
  }();
  Sshd sshd_{SshdOptions{.config_lines = {"SetEnv PATH=" + (host_ / "bin").string() + ":/usr/bin:/bin"}}};
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_;
};

TEST_F(NonGnuHost, FilesAndFoldersCopyWholeBothWays) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  copy_both_ways("posix");
  // Without `find` the host cannot tell its sizes: scp's word stands, and the copies are made.
  write_file(host_ / "state" / "no-find", "");
  copy_both_ways("no find");
  EXPECT_TRUE(fs::exists(host_ / "state" / "find-missed"));
}

TEST_F(NonGnuHost, TheListingAndEveryEntryCommandWork) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto dir = sshd_.work_dir() / "pane";
  write_file(dir / "old name.txt", "kept");
  write_file(dir / "taken", "other");
  fs::create_directories(dir / "folder");
  own_remote();

  const auto listing = call("filer_list_dir", {{"path", dir.string()}});
  ASSERT_TRUE(listing.ok) << listing.value.dump();
  std::vector<std::string> names;
  for (const auto& e : listing.value.at("entries")) names.push_back(e.at("name").get<std::string>());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "old name.txt", "taken"}));
  // It was the host's plain `ls` that answered.
  EXPECT_NE(read_file(host_ / "state" / "ls-refused").find("--time-style"), std::string::npos);

  expect_ok("filer_mkdir", {{"path", dir.string()}, {"name", "new folder"}});
  EXPECT_TRUE(fs::is_directory(dir / "new folder"));
  expect_ok("filer_touch", {{"path", dir.string()}, {"name", "new file"}});
  EXPECT_TRUE(fs::is_regular_file(dir / "new file"));
  expect_ok("filer_rename", {{"path", dir.string()}, {"oldName", "old name.txt"}, {"newName", "new name.txt"}});
  EXPECT_EQ(read_file(dir / "new name.txt"), "kept");
  EXPECT_FALSE(fs::exists(dir / "old name.txt"));
  // A name that is taken, by a file or by a folder, is refused, and nothing moves.
  for (const char* taken : {"taken", "folder"}) {
    SCOPED_TRACE(taken);
    const auto refused = call("filer_rename", {{"path", dir.string()}, {"oldName", "new name.txt"}, {"newName", taken}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.dump().find("File exists"), std::string::npos) << refused.value.dump();
  }
  EXPECT_EQ(read_file(dir / "new name.txt"), "kept");
  EXPECT_EQ(read_file(dir / "taken"), "other");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  expect_ok("filer_rename", {{"path", dir.string()}, {"oldName", "folder"}, {"newName", "moved folder"}});
  EXPECT_TRUE(fs::is_directory(dir / "moved folder"));
  for (const char* gone : {"new name.txt", "moved folder"}) {
    expect_ok("filer_delete", {{"path", (dir / gone).string()}});
    EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  }
}

// A paste with the host's tools: a folder merged into one of its name (hidden entries, a name with a
// line feed, a link over a link, a sub-folder merged too) and a file moved, each read back from disk.
TEST_F(NonGnuHost, PastesMergeAndMoveWithTheHostsTools) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto dir = sshd_.work_dir() / "paste";
  write_file(dir / "src" / "set" / "a.txt", "new a");
  write_file(dir / "src" / "set" / ".hidden", "dot");
  write_file(dir / "src" / "set" / "new\nline", "line feed");
  write_file(dir / "src" / "set" / "sub" / "deep.txt", "deep");
  fs::create_symlink("a.txt", dir / "src" / "set" / "link");
  write_file(dir / "src" / "moved.txt", "moved");
  write_file(dir / "dest" / "set" / "a.txt", "old a");
  write_file(dir / "dest" / "set" / "mine.txt", "kept");
  write_file(dir / "dest" / "set" / "sub" / "other.txt", "kept too");
  fs::create_symlink("/nowhere", dir / "dest" / "set" / "link");
  own_remote();

  expect_ok("filer_copy_items", {{"srcPaths", Json::array({(dir / "src" / "set").string()})}, {"destDir", (dir / "dest").string()}});
  const auto set = dir / "dest" / "set";
  EXPECT_EQ(read_file(set / "a.txt"), "new a");
  EXPECT_EQ(read_file(set / ".hidden"), "dot");
  EXPECT_EQ(read_file(set / "new\nline"), "line feed");
  EXPECT_EQ(read_file(set / "sub" / "deep.txt"), "deep");
  EXPECT_EQ(read_file(set / "mine.txt"), "kept");
  EXPECT_EQ(read_file(set / "sub" / "other.txt"), "kept too");
  EXPECT_EQ(fs::read_symlink(set / "link"), "a.txt");
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir / "dest")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"set", "a.txt", ".hidden", "new\nline", "sub", "deep.txt", "mine.txt", "other.txt", "link"}))
      << "no hidden partial is left";

  expect_ok("filer_move_items", {{"srcPaths", Json::array({(dir / "src" / "moved.txt").string()})}, {"destDir", (dir / "dest").string()}});
  EXPECT_EQ(read_file(dir / "dest" / "moved.txt"), "moved");
  EXPECT_FALSE(fs::exists(dir / "src" / "moved.txt"));
}

// With BSD's `stat` the devices are still told apart: a move onto another disk, a small tmpfs, over
// a file of the same name, is refused, and both files stay as they were.
TEST_F(NonGnuHost, AMoveToAnotherFilesystemIsRefusedWithTheHostsTools) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto dir = sshd_.work_dir() / "across";
  write_file(dir / "big.bin", random_bytes(300 * 1000, 3));
  own_remote();
  struct stat owner {};
  ::stat(sshd_.work_dir().c_str(), &owner);
  const SmallTmpfs disk(dir / "disk", 128 * 1024, owner.st_uid, owner.st_gid);
  ASSERT_TRUE(disk.mounted()) << disk.why_not();
  write_file(disk.path() / "big.bin", "the old file");
  own_remote();

  const auto r = call("filer_move_items", {{"srcPaths", Json::array({(dir / "big.bin").string()})}, {"destDir", disk.path().string()}});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("Refusing to move to another filesystem"), std::string::npos) << r.value.dump();
  EXPECT_EQ(read_file(disk.path() / "big.bin"), "the old file");
  EXPECT_TRUE(read_file(dir / "big.bin") == random_bytes(300 * 1000, 3)) << "the source is whole";
}

TEST_F(NonGnuHost, AProbeTurnedDownOnceIsAskedAgain) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto dir = sshd_.work_dir();
  write_file(dir / "here", "x");
  own_remote();
  // The first probe fails as a passing fault does; the listing goes on, and the next one asks again
  // and keeps the answer: the third asks nothing.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto listing = call("filer_list_dir", {{"path", dir.string()}});
    EXPECT_TRUE(listing.ok) << listing.value.dump();
  }
  EXPECT_TRUE(fs::exists(host_ / "state" / "refused-once"));
  EXPECT_EQ(probes(), 2);
  expect_ok("filer_mkdir", {{"path", dir.string()}, {"name", "made"}});
  EXPECT_TRUE(fs::is_directory(dir / "made"));
}

}  // namespace
}  // namespace bq::test
