// What an upload or a download carries, on every backend against a test sshd, checked on the disks
// of both sides: a file written over keeps its mode and owner, a new file gets its source's
// permission bits under the umask (OpenSSH's own sftp, run against the same server, is the oracle),
// names that are not UTF-8 travel byte for byte, a link that leads nowhere is left out and named
// while everything around it arrives, and links to folders (a loop among them) carry every file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kBackends[] = {"builtin", "sftp", "scp"};

void write_file(const fs::path& p, const std::string& text, mode_t mode = 0644) { write_mode_file(p, text, mode); }
struct stat stat_of(const fs::path& p) { return lstat_of(p); }
std::map<std::string, std::string> file_modes(const fs::path& root) { return modes_below(root); }

class TransferCarries : public TransferCasesTest {
protected:
  // On every backend, the items that `make` makes in a folder: uploaded into a remote folder that is
  // not there yet and merged into one that is (scp takes a new folder whole), then downloaded. Each
  // time `check` gets the answer, the folder the items were made in, and the folder they went to.
  using Make = std::function<std::vector<fs::path>(const fs::path& dir)>;
  using Check = std::function<void(const BridgeReply& reply, const fs::path& made_in, const fs::path& filled)>;
  void every_way(const Make& make, const Check& check) {
    const auto strings = [](const std::vector<fs::path>& paths) {
      Json out = Json::array();
      for (const auto& p : paths) out.push_back(p.string());
      return out;
    };
    for (const auto* backend : kBackends) {
      for (const bool merge : {false, true}) {
        SCOPED_TRACE(fmt::format("{} upload{}", backend, merge ? " into an existing folder" : ""));
        const auto c = fresh(backend);
        const auto items = make(c.local);
        if (merge) {
          fs::create_directories(c.remote / "t");
          give_remote(c.remote / "t");
        }
        check(call_any("filer_upload_items", {{"localPaths", strings(items)}, {"remoteDir", c.remote.string()}}), c.local,
              c.remote);
        EXPECT_FALSE(has_partials(c.remote));
      }
      SCOPED_TRACE(fmt::format("{} download", backend));
      const auto c = fresh(backend);
      const auto items = make(c.remote);
      give_remote(c.remote);
      const auto save = c.local / "save";
      fs::create_directories(save);
      check(call_any("filer_download_items", {{"remotePaths", strings(items)}, {"saveToDir", save.string()},
                                              {"basePath", c.remote.string()}}),
            c.remote, save);
      EXPECT_FALSE(has_partials(save));
    }
  }
};

TEST_F(TransferCarries, AFileWrittenOverKeepsItsModeAndOwner) {
  struct Over {
    const char* command;
    mode_t mode;
  };
  const Over overs[] = {{"filer_upload_file", 0644}, {"filer_upload_file", 0755}, {"filer_upload_file", 0640},
                        {"filer_upload_items", 0755}, {"filer_upload_items", 0640}};
  for (const auto* backend : kBackends) {
    for (const auto& over : overs) {
      SCOPED_TRACE(fmt::format("{} {} {}", backend, over.command, octal(over.mode)));
      const auto c = fresh(backend);
      const auto target = c.remote / "page.html";
      write_file(target, "old content", over.mode);
      give_remote(target);
      const auto before = stat_of(target);
      // The local copy is private, as an opened file's copy is.
      const auto local = c.local / "page.html";
      write_file(local, "new content", 0600);
      if (std::string(over.command) == "filer_upload_file")
        call_ok(over.command, {{"localPath", local.string()}, {"remotePath", target.string()}});
      else
        call_ok(over.command, {{"localPaths", Json::array({local.string()})}, {"remoteDir", c.remote.string()}});
      EXPECT_EQ(read_file(target), "new content");
      const auto after = stat_of(target);
      EXPECT_EQ(octal(after.st_mode & 07777), octal(over.mode));
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_FALSE(has_partials(c.remote));
    }
  }
}

// A folder of files of several modes, one below a subfolder.
void add_modes(const fs::path& dir) {
  write_file(dir / "run.sh", "#!/bin/sh\necho hi\n", 0755);
  write_file(dir / "notes.txt", "group may read", 0640);
  write_file(dir / "plain.txt", "everyone may read", 0644);
  write_file(dir / "sub" / "tool", "owner only", 0700);
}

TEST_F(TransferCarries, NewFilesGetTheSourcesPermissionBitsAsOpenSshsSftpGivesThem) {
  for (const auto* backend : kBackends) {
    SCOPED_TRACE(backend);
    const auto c = fresh(backend);
    add_modes(c.local / "up");
    call_ok("filer_upload_items", {{"localPaths", Json::array({(c.local / "up").string()})}, {"remoteDir", c.remote.string()}});
    call_ok("filer_upload_file", {{"localPath", (c.local / "up" / "run.sh").string()}, {"remotePath", (c.remote / "single.sh").string()}});
    openssh_sftp(fmt::format("put -r \"{}\" \"{}\"\nput \"{}\" \"{}\"\n", (c.local / "up").string(), (c.remote / "oracle").string(),
                             (c.local / "up" / "run.sh").string(), (c.remote / "oracle-single.sh").string()));
    const auto uploaded = file_modes(c.remote / "up");
    EXPECT_EQ(uploaded, file_modes(c.remote / "oracle"));
    EXPECT_EQ(uploaded.size(), 4u) << "every file arrived";
    EXPECT_EQ(octal(mode_of(c.remote / "single.sh")), octal(mode_of(c.remote / "oracle-single.sh")));

    add_modes(c.remote / "down");
    give_remote(c.remote / "down");
    const auto save = c.local / "save";
    fs::create_directories(save);
    call_ok("filer_download_items", {{"remotePaths", Json::array({(c.remote / "down").string()})},
                                     {"saveToDir", save.string()}, {"basePath", c.remote.string()}});
    call_ok("filer_download_file", {{"remotePath", (c.remote / "down" / "run.sh").string()}, {"saveTo", (save / "single.sh").string()}});
    openssh_sftp(fmt::format("get -r \"{}\" \"{}\"\nget \"{}\" \"{}\"\n", (c.remote / "down").string(), (c.local / "oracle").string(),
                             (c.remote / "down" / "run.sh").string(), (c.local / "oracle-single.sh").string()));
    const auto downloaded = file_modes(save / "down");
    EXPECT_EQ(downloaded, file_modes(c.local / "oracle"));
    EXPECT_EQ(downloaded.size(), 4u) << "every file arrived";
    EXPECT_EQ(octal(mode_of(save / "single.sh")), octal(mode_of(c.local / "oracle-single.sh")));
  }
}

// Two names that a lossy conversion to UTF-8 would make one: the byte 0xff, and U+FFFD itself.
const std::string kRawName = "bad\xff.txt";
const std::string kReplacementName = "bad\xef\xbf\xbd.txt";

TEST_F(TransferCarries, NamesThatAreNotUtf8TravelByteForByte) {
  const std::map<std::string, std::string> want = {{kRawName, "first"}, {kReplacementName, "second"}};
  for (const auto* backend : kBackends) {
    SCOPED_TRACE(backend);
    const auto c = fresh(backend);
    for (const auto& [name, text] : want) write_file(c.local / "names" / name, text);
    call_ok("filer_upload_items", {{"localPaths", Json::array({(c.local / "names").string()})}, {"remoteDir", c.remote.string()}});
    EXPECT_EQ(tree_of(c.remote / "names"), want);

    for (const auto& [name, text] : want) write_file(c.remote / "back" / name, text);
    give_remote(c.remote / "back");
    const auto save = c.local / "save";
    fs::create_directories(save);
    call_ok("filer_download_items", {{"remotePaths", Json::array({(c.remote / "back").string()})},
                                     {"saveToDir", save.string()}, {"basePath", c.remote.string()}});
    EXPECT_EQ(tree_of(save / "back"), want);
  }
}

// "t": files at two depths, an empty folder, and two links that lead nowhere; besides it, a link
// that leads nowhere and a plain file, selected as items of their own.
struct DeadTree {
  fs::path tree, dead_item, plain_item;
  std::vector<fs::path> dead;
};
DeadTree dead_tree_at(const fs::path& dir) {
  return {dir / "t", dir / "gone item", dir / "plain.txt", {dir / "t" / "sub" / "gone", dir / "t" / "dead", dir / "gone item"}};
}
DeadTree make_dead_tree(const fs::path& dir) {
  const auto t = dead_tree_at(dir);
  write_file(t.tree / "a.txt", "a");
  write_file(t.tree / "sub" / "b.txt", "b");
  write_file(t.tree / "z.txt", "z");
  fs::create_directories(t.tree / "empty");
  fs::create_symlink("missing", t.tree / "sub" / "gone");
  fs::create_symlink("/nonexistent/x", t.tree / "dead");
  fs::create_symlink("nowhere", t.dead_item);
  write_file(t.plain_item, "plain");
  return t;
}
const std::map<std::string, std::string> kArrived = {{"t", "<dir>"},       {"t/a.txt", "a"}, {"t/z.txt", "z"},
                                                     {"t/sub", "<dir>"},   {"t/sub/b.txt", "b"},
                                                     {"t/empty", "<dir>"}, {"plain.txt", "plain"}};

void expect_links_named(const BridgeReply& reply, const DeadTree& t) {
  ASSERT_FALSE(reply.ok) << "the answer names what was left out";
  const auto text = reply.value.get<std::string>();
  EXPECT_TRUE(text.starts_with("Skipped links whose target is missing: ")) << text;
  for (const auto& link : t.dead) EXPECT_NE(text.find(link.string()), std::string::npos) << link << " in " << text;
}

TEST_F(TransferCarries, ADanglingLinkIsLeftOutAndNamedWhileTheRestArrives) {
  every_way(
      [](const fs::path& dir) {
        const auto t = make_dead_tree(dir);
        return std::vector<fs::path>{t.tree, t.dead_item, t.plain_item};
      },
      [](const BridgeReply& reply, const fs::path& made_in, const fs::path& filled) {
        expect_links_named(reply, dead_tree_at(made_in));
        EXPECT_EQ(tree_of(filled), kArrived);
      });
}

// "t" with links to folders: "ext" to a folder outside the tree, "inner" to its own "sub", and
// "sub/up" back up to "t" (a loop: followed, it would never end). Every backend follows a link to a
// folder as a folder, but never into a folder above it on its path.
fs::path make_linked_tree(const fs::path& dir) {
  write_file(dir / "t" / "a.txt", "a");
  write_file(dir / "t" / "sub" / "b.txt", "b");
  write_file(dir / "outside" / "c.txt", "c");
  fs::create_symlink("../outside", dir / "t" / "ext");
  fs::create_symlink("sub", dir / "t" / "inner");
  fs::create_symlink("..", dir / "t" / "sub" / "up");
  return dir / "t";
}
const std::map<std::string, std::string> kLinkedArrived = {
    {"a.txt", "a"},        {"sub", "<dir>"}, {"sub/b.txt", "b"},     {"ext", "<dir>"},
    {"ext/c.txt", "c"},    {"inner", "<dir>"}, {"inner/b.txt", "b"}};

// The copy holds real folders and files only: no link came across as a link.
void expect_no_links(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) EXPECT_FALSE(e.is_symlink()) << e.path();
}

TEST_F(TransferCarries, LinksToFoldersAndLinkLoopsCarryEveryFile) {
  every_way([](const fs::path& dir) { return std::vector<fs::path>{make_linked_tree(dir)}; },
            [](const BridgeReply& reply, const fs::path&, const fs::path& filled) {
              EXPECT_TRUE(reply.ok) << reply.value.dump();
              EXPECT_EQ(tree_of(filled / "t"), kLinkedArrived);
              expect_no_links(filled);
            });
}

// A file the server's account may not read, in a tree that scp copies whole and in one it takes
// apart for a link: the answer names the file and says why, whatever scp printed about the other
// files after it.
TEST_F(TransferCarries, ScpNamesAnUnreadableFileInATreeWithItsCause) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "beside a link to a folder" : "in a plain tree");
    const auto c = fresh("scp");
    write_file(c.remote / "t" / "secret.txt", "hidden", 0000);
    for (const auto* name : {"a.txt", "m.txt", "z.txt"}) write_file(c.remote / "t" / name, name);
    if (link) {
      fs::create_symlink("../outside", c.remote / "t" / "ext");
      write_file(c.remote / "outside" / "c.txt", "c");
    }
    give_remote(c.remote);
    const auto save = c.local / "save";
    fs::create_directories(save);
    const auto r = call_any("filer_download_items", {{"remotePaths", Json::array({(c.remote / "t").string()})},
                                                     {"saveToDir", save.string()}, {"basePath", c.remote.string()}});
    ASSERT_FALSE(r.ok) << r.value.dump();
    const auto text = r.value.get<std::string>();
    EXPECT_NE(text.find("secret.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("%"), std::string::npos) << "a progress line: " << text;
    EXPECT_FALSE(fs::exists(save / "t")) << "a tree cut short was placed";
    EXPECT_FALSE(has_partials(save));
  }
}

}  // namespace
}  // namespace bq::test
