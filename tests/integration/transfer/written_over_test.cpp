// What a copy gives what it writes, on every backend against a test sshd and on local panes, checked
// on the disks of both sides against OpenSSH's own sftp and cp run on the same files: a file written
// over keeps its permission bits, and its owner and group where the account may set them; a new
// folder gets its source folder's bits under the umask.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kBackends[] = {"builtin", "sftp", "scp"};

// The account that owns a file written over: another one where this test may give files away.
struct Owner {
  uid_t uid;
  gid_t gid;
};
// Only root may give files away. An ordinary account gets its own ids back, so the ownership
// checks then ask that the file stays with that account. Root gets "nobody", or 65534 for both ids
// where no such account exists.
Owner other_owner() {
  if (::geteuid() != 0) return {::getuid(), ::getgid()};
  const passwd* pw = ::getpwnam("nobody");
  return pw ? Owner{pw->pw_uid, pw->pw_gid} : Owner{65534, 65534};
}

// A file written over, and the same file that the oracle writes over.
struct Over {
  // Both start with the same content, mode and owner. The program writes over the first, OpenSSH's
  // sftp or cp over the second.
  fs::path target, oracle;
};
// Reports with EXPECT, as a function with a result cannot use fatal assertions. The final chmod
// works on a file already given away because only root gets an owner other than itself.
Over make_over(const fs::path& target, const fs::path& oracle, mode_t mode, Owner owner) {
  for (const auto& p : {target, oracle}) {
    write_mode_file(p, "old content", mode);
    EXPECT_EQ(::lchown(p.c_str(), owner.uid, owner.gid), 0) << p;
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;  // a change of owner may clear bits
  }
  return {target, oracle};
}

// The target holds the new content and kept what it was, as the oracle's copy did.
void expect_kept(const Over& over, mode_t mode, Owner owner) {
  EXPECT_EQ(read_file(over.target), "new content");
  // An oracle that failed to write would still have the mode and owner it started with, and the
  // comparisons below would pass without meaning anything.
  EXPECT_EQ(read_file(over.oracle), "new content") << "the oracle wrote over its copy";
  const auto got = lstat_of(over.target), oracle = lstat_of(over.oracle);
  // The mask drops the file type and keeps the nine permission bits with setuid, setgid and
  // sticky. The mode is checked against the expected value first and the oracle second, so a
  // failure shows which of the two is off.
  EXPECT_EQ(octal(got.st_mode & 07777), octal(mode));
  EXPECT_EQ(octal(got.st_mode & 07777), octal(oracle.st_mode & 07777));
  EXPECT_EQ(got.st_uid, owner.uid);
  EXPECT_EQ(got.st_gid, owner.gid);
  EXPECT_EQ(got.st_uid, oracle.st_uid);
  EXPECT_EQ(got.st_gid, oracle.st_gid);
  EXPECT_FALSE(has_partials(over.target.parent_path()));
}

// Takes the arguments after the program name. A failed assertion returns from this helper alone;
// the caller's check of the oracle's content then fails too. Callers pass "--" so that no path is
// read as an option.
void cp(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "cp");
  auto r = platform::run_capture(argv, {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->ok()) << r->err;
}

// A folder tree of several modes, each folder holding a file: "t" 0700, its folders "open" 0755,
// "group" 0750 and "shut" 0500, which denies its owner the writes that put its file in.
void make_mode_tree(const fs::path& t) {
  // Files go in before the modes are set: once "shut" is 0500, an ordinary account could not
  // create its file there.
  for (const auto* sub : {"open", "group", "shut"}) write_mode_file(t / sub / "f.txt", sub);
  write_mode_file(t / "top.txt", "top");
  fs::permissions(t / "open", static_cast<fs::perms>(0755));
  fs::permissions(t / "group", static_cast<fs::perms>(0750));
  fs::permissions(t / "shut", static_cast<fs::perms>(0500));
  fs::permissions(t, static_cast<fs::perms>(0700));
}
// Paths relative to "t", which has no entry itself. This has to change together with
// make_mode_tree.
const std::map<std::string, std::string> kModeTreeFiles = {
    {"group", "<dir>"}, {"group/f.txt", "group"}, {"open", "<dir>"}, {"open/f.txt", "open"},
    {"shut", "<dir>"},  {"shut/f.txt", "shut"},   {"top.txt", "top"}};

class WrittenOver : public TransferCasesTest {
protected:
  // A missing or failed answer is a nonfatal failure, so the remaining cases of the calling loop
  // still run.
  BridgeReply call_local(const std::string& cmd, Json own) {
    auto r = page_->call(cmd, pane_args("local", std::move(own)), 120s);
    EXPECT_TRUE(r.has_value()) << cmd;
    auto reply = r.value_or(BridgeReply{});
    EXPECT_TRUE(reply.ok) << cmd << ": " << reply.value.dump();
    return reply;
  }
};

// Runs 18 cases: three backends, two commands and three modes.
TEST_F(WrittenOver, ADownloadOverAFileKeepsItsModeAndOwnerAsSftpGetDoes) {
  const auto owner = other_owner();
  for (const auto* backend : kBackends) {
    for (const bool items : {false, true}) {
      for (const mode_t mode : {0600, 0640, 0755}) {
        SCOPED_TRACE(fmt::format("{} {} over {}", backend, items ? "filer_download_items" : "filer_download_file", octal(mode)));
        const auto c = fresh(backend);
        const auto source = c.remote / "page.html";
        // The source's mode always differs from the target's: 0644 for a target of 0755, and 0755
        // for 0600 or 0640. A download that took over the source's bits would be caught.
        write_mode_file(source, "new content", mode == 0755 ? 0644 : 0755);
        give_remote(source);
        // The two files share a name but not a folder, so the search for leftovers beside the
        // target sees nothing of the oracle's work.
        const auto over = make_over(c.local / "save" / "page.html", c.local / "oracle" / "page.html", mode, owner);
        if (items)
          call_ok("filer_download_items", {{"remotePaths", Json::array({source.string()})},
                                           {"saveToDir", over.target.parent_path().string()}, {"basePath", c.remote.string()}});
        else
          call_ok("filer_download_file", {{"remotePath", source.string()}, {"saveTo", over.target.string()}});
        // A get without -p does not carry over the source's permissions, which is the behaviour to
        // match.
        openssh_sftp(fmt::format("get \"{}\" \"{}\"\n", source.string(), over.oracle.string()));
        expect_kept(over, mode, owner);
      }
    }
  }
}

// Both ends are on this machine, so "remotePath" and "remoteDir" name local paths here as well.
TEST_F(WrittenOver, ALocalPaneWriteOverAFileKeepsItsModeAndOwnerAsCpDoes) {
  const auto owner = other_owner();
  const auto c = fresh("builtin");
  const char* const commands[] = {"filer_upload_file", "filer_upload_items", "filer_download_file", "filer_download_items",
                                  "filer_copy_items"};
  int n = 0;
  for (const std::string command : commands) {
    for (const mode_t mode : {0600, 0640, 0755}) {
      SCOPED_TRACE(fmt::format("{} over {}", command, octal(mode)));
      // A folder for each case, "case 1" to "case 15" for five commands and three modes, keeps one
      // case's files out of the next.
      const auto dir = c.local / fmt::format("case {}", ++n);
      const auto source = dir / "from" / "page.html";
      write_mode_file(source, "new content", mode == 0755 ? 0600 : 0755);
      const auto over = make_over(dir / "to" / "page.html", dir / "oracle" / "page.html", mode, owner);
      // The item commands take a folder and no target name. They write over the target because the
      // source is called page.html too.
      const auto to_dir = over.target.parent_path().string();
      if (command == "filer_upload_file")
        call_local(command, {{"localPath", source.string()}, {"remotePath", over.target.string()}});
      else if (command == "filer_upload_items")
        call_local(command, {{"localPaths", Json::array({source.string()})}, {"remoteDir", to_dir}});
      else if (command == "filer_download_file")
        call_local(command, {{"remotePath", source.string()}, {"saveTo", over.target.string()}});
      else if (command == "filer_download_items")
        call_local(command, {{"remotePaths", Json::array({source.string()})}, {"saveToDir", to_dir},
                             {"basePath", source.parent_path().string()}});
      else
        call_local(command, {{"srcPaths", Json::array({source.string()})}, {"destDir", to_dir}});
      // Without -p, cp writes into the existing file and leaves its mode and owner alone.
      cp({"--", source.string(), over.oracle.string()});
      expect_kept(over, mode, owner);
    }
  }
}

// Source and target are both on the server. There is no oracle, so the file's own state before the
// paste is the measure.
TEST_F(WrittenOver, ARemotePasteOverAFileKeepsItsModeAndOwner) {
  for (const auto* backend : kBackends) {
    for (const mode_t mode : {0600, 0640, 0755}) {
      SCOPED_TRACE(fmt::format("{} paste over {}", backend, octal(mode)));
      const auto c = fresh(backend);
      write_mode_file(c.remote / "from" / "page.html", "new content", mode == 0755 ? 0644 : 0755);
      write_mode_file(c.remote / "to" / "page.html", "old content", mode);
      // Ownership is handed over before the snapshot is taken; the other way round the snapshot
      // would hold the wrong owner.
      give_remote(c.remote);
      const auto before = lstat_of(c.remote / "to" / "page.html");
      call_ok("filer_copy_items", {{"srcPaths", Json::array({(c.remote / "from" / "page.html").string()})},
                                   {"destDir", (c.remote / "to").string()}});
      EXPECT_EQ(read_file(c.remote / "to" / "page.html"), "new content");
      const auto after = lstat_of(c.remote / "to" / "page.html");
      EXPECT_EQ(octal(after.st_mode & 07777), octal(mode));
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      // Counts all entries, so a leftover fails the test whatever its name is.
      EXPECT_EQ(std::distance(fs::directory_iterator(c.remote / "to"), fs::directory_iterator()), 1) << "nothing left beside it";
    }
  }
}

// "shut" ends as its source is: `put -r` leaves it with the owner bits it added to fill it, and is
// not the oracle for that folder alone.
TEST_F(WrittenOver, NewFoldersGetTheSourceFoldersBitsAsSftpPutAndGetGiveThem) {
  for (const auto* backend : kBackends) {
    SCOPED_TRACE(backend);
    const auto c = fresh(backend);
    make_mode_tree(c.local / "up" / "t");
    call_ok("filer_upload_items", {{"localPaths", Json::array({(c.local / "up" / "t").string()})}, {"remoteDir", c.remote.string()}});
    // "oracle" must not exist yet: put -r then creates it as the copy itself, where an existing
    // folder would receive a "t" inside it. The modes are keyed by path below each top folder, so
    // trees with different names can be compared.
    openssh_sftp(fmt::format("put -r \"{}\" \"{}\"\n", (c.local / "up" / "t").string(), (c.remote / "oracle").string()));
    EXPECT_EQ(tree_of(c.remote / "t"), kModeTreeFiles);
    auto uploaded = modes_below(c.remote / "t", fs::file_type::directory);
    // Checked against the source's mode before "shut" is erased from both maps for the comparison
    // with the oracle.
    EXPECT_EQ(uploaded["shut"], "0500");
    auto oracle = modes_below(c.remote / "oracle", fs::file_type::directory);
    uploaded.erase("shut");
    oracle.erase("shut");
    EXPECT_EQ(uploaded, oracle);
    // Pins the top folder to its real value, so that two equally wrong trees do not pass.
    EXPECT_EQ(uploaded["."], "0700");

    make_mode_tree(c.remote / "down" / "t");
    give_remote(c.remote / "down");
    const auto save = c.local / "save";
    fs::create_directories(save);
    call_ok("filer_download_items", {{"remotePaths", Json::array({(c.remote / "down" / "t").string()})},
                                     {"saveToDir", save.string()}, {"basePath", (c.remote / "down").string()}});
    openssh_sftp(fmt::format("get -r \"{}\" \"{}\"\n", (c.remote / "down" / "t").string(), (c.local / "oracle").string()));
    EXPECT_EQ(tree_of(save / "t"), kModeTreeFiles);
    const auto downloaded = modes_below(save / "t", fs::file_type::directory);
    // Here "shut" stays in the comparison, since get -r is an oracle for that folder too.
    EXPECT_EQ(downloaded, modes_below(c.local / "oracle", fs::file_type::directory));
    EXPECT_EQ(downloaded.at("."), "0700");
    EXPECT_EQ(downloaded.at("shut"), "0500");
  }
}

TEST_F(WrittenOver, NewFoldersOfLocalPaneCopiesGetTheSourceFoldersBitsAsCpGivesThem) {
  const auto c = fresh("builtin");
  const auto source = c.local / "from" / "t";
  make_mode_tree(source);
  // "oracle" does not exist yet, so cp makes it the copy of "t" rather than putting "t" inside it.
  // Without -p the new folders get the source's bits under the umask.
  cp({"-R", "--", source.string(), (c.local / "oracle").string()});
  // One oracle serves all three commands, as they copy the same source.
  const auto want = modes_below(c.local / "oracle", fs::file_type::directory);
  EXPECT_EQ(want.at("."), "0700");
  int n = 0;
  for (const std::string command : {"filer_upload_items", "filer_download_items", "filer_copy_items"}) {
    SCOPED_TRACE(command);
    // An empty folder for each command, "to 1" to "to 3", makes it create "t" instead of merging
    // into an earlier copy whose modes are already set.
    const auto to = c.local / fmt::format("to {}", ++n);
    fs::create_directories(to);
    if (command == "filer_upload_items")
      call_local(command, {{"localPaths", Json::array({source.string()})}, {"remoteDir", to.string()}});
    else if (command == "filer_download_items")
      call_local(command, {{"remotePaths", Json::array({source.string()})}, {"saveToDir", to.string()},
                           {"basePath", source.parent_path().string()}});
    else
      call_local(command, {{"srcPaths", Json::array({source.string()})}, {"destDir", to.string()}});
    EXPECT_EQ(tree_of(to / "t"), kModeTreeFiles);
    EXPECT_EQ(modes_below(to / "t", fs::file_type::directory), want);
  }
}

}  // namespace
}  // namespace bq::test
