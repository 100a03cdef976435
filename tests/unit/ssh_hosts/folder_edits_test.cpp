// Folder add and delete over scratch homes: the Include goes in and out through the shared edits,
// nothing existing is overwritten, and a deleted folder survives whole in ~/.ssh/.trash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::mode_of;

// With no parent_source_file the Include goes into ~/.ssh/config, ahead of the first Host or Match
// line and the comment attached to it. The place matters because ssh reads an Include that stands
// inside a block only for the hosts that block matches.
TEST(FolderEdits, AddCreatesThePrivateFolderAndIncludesItAboveTheFirstBlock) {
  struct Case {
    std::string_view name, before, after;
  };
  // Without a Host or Match line the Include goes to the end, and "HostName x" first gets its
  // missing line break. Comparing just the first four letters would take HostName for Host and put
  // the Include above it. In the last case the relative db/config means ~/.ssh/db/config to ssh,
  // so no second Include is written, yet the folder and its empty file are still created.
  const Case cases[] = {
      {"above the display-name comment", "User g\n# Web\nHost web\n", "User g\nInclude ~/.ssh/db/config\n# Web\nHost web\n"},
      {"above a Match line", "match all\n  User m", "Include ~/.ssh/db/config\nmatch all\n  User m\n"},
      {"a HostName line is no Host line", "HostName x", "HostName x\nInclude ~/.ssh/db/config\n"},
      {"empty parent", "", "Include ~/.ssh/db/config\n"},
      {"already included", "Include db/config\nHost a\n", "Include db/config\nHost a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, because a db folder left by the case before would make the add
    // fail as already existing.
    const test::ScratchSshHome home;
    const auto config = home.write("config", c.before);
    const auto added = add_session_folder({.folder_name = "db"});
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(slurp(config), c.after);
    EXPECT_EQ(slurp(home.ssh() / "db/config"), "");
    // The exact permission bits are compared: a directory left at 0755 or a file left at 0644
    // fails the test.
    EXPECT_EQ(mode_of(home.ssh() / "db"), 0700U);
    EXPECT_EQ(mode_of(home.ssh() / "db/config"), 0600U);
  }
}

TEST(FolderEdits, NestedFolderGoesIntoItsParentsFile) {
  const test::ScratchSshHome home;
  // The root reads web/config before any Host line, so the parent is a file ssh reads for every
  // host.
  home.write("config", "Include ~/.ssh/web/config\n");
  const auto web = home.write("web/config", "Host w\n");
  ASSERT_TRUE(add_session_folder({.parent_source_file = web.string(), .folder_name = "db"}).has_value());
  // The path is written out from ~/.ssh, since ssh resolves a relative Include in a user's config
  // against ~/.ssh and not against the directory of the including file. A bare db/config here
  // would mean ~/.ssh/db/config.
  EXPECT_EQ(slurp(web), "Include ~/.ssh/web/db/config\nHost w\n");
  EXPECT_TRUE(fs::is_regular_file(home.ssh() / "web/db/config"));
}

TEST(FolderEdits, RefusedAddsChangeNothing) {
  struct Case {
    std::string_view name;
    AddSessionFolderInput input;
    std::string_view error;
  };
  // The first four are refused for the name: "a/b" would reach into another directory, and "." and
  // ".." name directories that are already there. The last has a valid name and an existing
  // directory web, but the parent file to be edited is missing, so the error comes from backing it
  // up.
  const Case cases[] = {
      {"existing folder", {.folder_name = "web"}, "Folder 'web' already exists"},
      {"path separator", {.folder_name = "a/b"}, "Invalid folder name"},
      {"dot dot", {.folder_name = ".."}, "Invalid folder name"},
      {"dot", {.folder_name = "."}, "Invalid folder name"},
      {"missing parent file", {.parent_source_file = "~/.ssh/web/none", .folder_name = "x"}, "Backup failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const auto config = home.write("config", "Host a\n");
    const auto web = home.write("web/config", "Host w\n");
    const auto result = add_session_folder(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(slurp(config), "Host a\n");
    EXPECT_EQ(slurp(web), "Host w\n");
    // Matters for the missing parent file: a folder x without an Include pointing to it must not
    // stay behind.
    EXPECT_FALSE(fs::exists(home.ssh() / "web/x"));
    // A refusal that came only after config had been backed up would leave this file.
    EXPECT_FALSE(fs::exists(home.ssh() / "config.bak"));
  }
}

TEST(FolderEdits, DeleteMovesTheFolderWithItsKeyToTheTrash) {
  const test::ScratchSshHome home;
  // One Include line with two paths and a trailing comment: only the path of the deleted folder
  // may be cut, and other.conf and the comment have to stay on the line.
  const auto config = home.write("config", "Include ~/.ssh/web/config other.conf # folders\nHost a\n");
  home.write("web/config", "Include ~/.ssh/web/db/config\n# W\nHost w1 w2\n  User u\n\nHost w3\n");
  home.write("web/db/config", "Host d\n");
  // The key is no config file and no Include names it, so it reaches the trash only if the
  // directory is moved as a whole.
  home.write("web/id_web", "PRIVATE KEY\n");
  const auto deleted = delete_session_folder({.folder_source_file = (home.ssh() / "web/config").string()});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(slurp(config), "Include other.conf # folders\nHost a\n");
  EXPECT_FALSE(fs::exists(home.ssh() / "web"));
  std::vector<fs::path> trashed;
  for (const auto& e : fs::directory_iterator(home.ssh() / ".trash")) trashed.push_back(e.path());
  // Has to stop the test on failure, because trashed[0] is read below and would be out of range
  // for an empty vector.
  ASSERT_EQ(trashed.size(), 1U);
  // Only the start of the name is fixed; whatever follows "web-" is left open here.
  EXPECT_TRUE(trashed[0].filename().string().starts_with("web-"));
  EXPECT_EQ(slurp(trashed[0] / "id_web"), "PRIVATE KEY\n");
  EXPECT_EQ(slurp(trashed[0] / "db/config"), "Host d\n");
  EXPECT_EQ(mode_of(home.ssh() / ".trash"), 0700U);
  // One record per block: w1 and w2 share one.
  const auto trash = slurp(home.ssh() / "config-trash");
  // A second record for w2 would repeat the same Host line, and rfind would then give a later
  // offset than find.
  EXPECT_EQ(trash.find("Host w1 w2"), trash.rfind("Host w1 w2"));
  EXPECT_NE(trash.find("Host w3"), std::string::npos);
  // The block of the nested web/db/config is recorded too, so the delete follows the folder's own
  // sub-folders when it writes config-trash.
  EXPECT_NE(trash.find("Host d"), std::string::npos);
}

TEST(FolderEdits, RefusedDeletesChangeNothing) {
  struct Case {
    std::string_view name;
    DeleteSessionFolderInput input;
    std::string_view error_start;
  };
  // The folder to delete is the directory that holds the given file, so ~/.ssh/config would stand
  // for ~/.ssh itself. The ".." and relative forms are refused as paths, with a different message
  // from those that are well formed but name no folder that can be deleted.
  const Case cases[] = {
      {"no folder file", {}, "folder_source_file is required"},
      {"~/.ssh/config as the folder", {.folder_source_file = "~/.ssh/config"}, "Invalid folder path"},
      {"dot dot", {.folder_source_file = "~/.ssh/../x"}, "Refused path"},
      {"relative", {.folder_source_file = "a/b"}, "Refused path"},
      {"through a link", {.folder_source_file = "~/.ssh/link/config"}, "Invalid folder path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    // Both paths are included, so the link case cannot be refused for want of an Include; it fails
    // because of the path.
    const auto config = home.write("config", "Include ~/.ssh/web/config ~/.ssh/link/config\nHost a\n");
    home.write("web/config", "Host w\n");
    // link leads to the real web folder, which is why web/config is checked below: a delete that
    // followed the link would take it away.
    fs::create_directory_symlink(home.ssh() / "web", home.ssh() / "link");
    const auto result = delete_session_folder(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_EQ(slurp(config), "Include ~/.ssh/web/config ~/.ssh/link/config\nHost a\n");
    EXPECT_TRUE(fs::exists(home.ssh() / "web/config"));
    EXPECT_FALSE(fs::exists(home.ssh() / "config-trash"));
    EXPECT_FALSE(fs::exists(home.ssh() / ".trash"));
  }
}

// "Include config.d/*" shows a folder config.d without a config file of its own: every folder
// command on it is refused with the reason, and nothing is written.
TEST(FolderEdits, AFolderReadThroughAPatternIsRefusedWithTheReason) {
  const test::ScratchSshHome home;
  const std::string root_text = "Include config.d/*\nHost top\n";
  const auto root = home.write("config", root_text);
  const auto member = home.write("config.d/a.conf", "Host a\n");
  const auto pseudo = (home.ssh() / "config.d" / "config").string();
  const std::string why =
      "The folder 'config.d' is read through an Include pattern and has no config file of its own "
      "(~/.ssh/config.d/config does not exist), so it cannot be changed here; edit the files the pattern reads instead";
  // The lambdas capture by reference and run while home, root and pseudo are still in scope. They
  // share one home: as each command must leave it untouched, the next one starts from the same
  // files.
  const std::vector<std::pair<std::string_view, std::function<std::expected<void, std::string>()>>> commands = {
      {"add a host", [&] { return add_ssh_host({.raw_block = "Host n", .source_file = pseudo}); }},
      {"move a host in", [&] {
         return update_ssh_host({.raw_block = "Host top", .source_file = pseudo, .original_host_line = "Host top"});
       }},
      {"add a sub-folder", [&] { return add_session_folder({.parent_source_file = pseudo, .folder_name = "sub"}); }},
      {"delete the folder", [&] { return delete_session_folder({.folder_source_file = pseudo}); }},
      {"rename the folder", [&] { return rename_session_folder({.folder_source_file = pseudo, .new_name = "other"}); }},
      {"reorder the folder", [&] { return reorder_session_items({.parent_source_file = pseudo, .items = {}}); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    const auto result = command();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), why);
    EXPECT_EQ(slurp(root), root_text);
    EXPECT_EQ(slurp(member), "Host a\n");
    // A default-constructed directory_iterator is the end, so this counts the entries. One means
    // just a.conf: no config, no backup and no sub-folder was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.ssh() / "config.d"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(home.ssh() / "config.bak"));
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
