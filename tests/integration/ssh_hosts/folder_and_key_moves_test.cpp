// Folder renames and moves, and key moves, judged by OpenSSH's own reading of the tree: every alias
// resolves to the host, user and port it had, and every IdentityFile it lists exists.
#include <gtest/gtest.h>

#include <map>

#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// w1 and w1b share one Host block, so an edit that breaks the block shows under both. resolve_all
// walks this list, so a host added to the tree goes unchecked until its alias is here.
const std::vector<std::string> kAliases{"w1", "w1b", "w2", "ws", "c1", "root-shared"};

// What ssh -G reports for one alias. The key paths are kept in ssh's order, with a leading ~/
// already expanded so they can be looked up on disk.
struct Resolved {
  std::string host, user, port;
  std::vector<std::string> identity_files;
};

class FolderAndKeyMovesTest : public ::testing::Test {
protected:
  // Each key stands in a different relation to the work folder. id_inside lies in it but is also
  // named by c1 in clients; outside_key and nested_outside lie in keys but are named only by hosts
  // below work; shared_key is named by both w2 and root-shared; id_ed25519 lies directly in
  // ~/.ssh. The tests rely on these relations to tell which keys must travel, so a new
  // IdentityFile line can change their expected results.
  FolderAndKeyMovesTest() {
    write("config",
          "# Root\nInclude ~/.ssh/work/config\nInclude ~/.ssh/clients/config\n\n"
          "Host root-shared\n  HostName rs.example\n  User rsu\n  IdentityFile ~/.ssh/keys/shared_key\n");
    write("work/config",
          "Include ~/.ssh/work/sub/config\n"
          "Host w1 w1b\n  HostName w1.example\n  User wu\n  Port 2201\n  IdentityFile ~/.ssh/work/id_inside\n"
          "  IdentityFile ~/.ssh/keys/outside_key # deploy\n"
          "Host w2\n  HostName w2.example\n  IdentityFile \"~/.ssh/keys/shared_key\"\n  IdentityFile ~/.ssh/id_ed25519\n");
    // nested_outside is written as an absolute path, unlike the other keys, so the rewrite has to
    // recognise that spelling as well as ~/.ssh.
    write("work/sub/config", "Host ws\n  HostName ws.example\n  Port 2202\n  IdentityFile ~/.ssh/work/sub/id_sub\n"
                             "  IdentityFile " + (ssh() / "keys/nested_outside").string() + "\n");
    write("clients/config", "# Clients\nHost c1\n  HostName c1.example\n  IdentityFile ~/.ssh/work/id_inside\n");
    // Each key file holds its own starting path, so its text still tells which key it is after a
    // move.
    for (const auto* key : {"work/id_inside", "keys/outside_key", "keys/shared_key", "id_ed25519", "work/sub/id_sub",
                            "keys/nested_outside"}) {
      write(key, std::string("PRIVATE ") + key);
      write(std::string(key) + ".pub", std::string("PUBLIC ") + key);
    }
  }
  const fs::path& ssh() const { return home_.ssh(); }
  void write(const fs::path& rel, const std::string& text) { home_.write(rel, text); }

  std::map<std::string, Resolved> resolve_all() const {
    std::map<std::string, Resolved> out;
    for (const auto& alias : kAliases) {
      const auto g = oracle_.run({"-G", alias});
      // ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
      // the loop goes on to the next alias.
      EXPECT_TRUE(g.ok()) << alias << ": " << g.errors;
      Resolved r{g.value("hostname"), g.value("user"), g.value("port"), {}};
      for (auto file : g.values("identityfile")) {
        // Both characters of "~/" are cut: "~/.ssh/id_ed25519" becomes ".ssh/id_ed25519" below the
        // scratch home. With the slash left on, the right side would be an absolute path and
        // operator/ would drop the home.
        if (file.starts_with("~/")) file = (home_.home() / file.substr(2)).string();
        r.identity_files.push_back(file);
      }
      out[alias] = r;
    }
    return out;
  }
  // Every alias resolves as before apart from its key paths, and every key it lists exists.
  void expect_same_hosts_with_existing_keys(const std::map<std::string, Resolved>& before) const {
    for (const auto& [alias, now] : resolve_all()) {
      SCOPED_TRACE(alias);
      EXPECT_EQ(now.host, before.at(alias).host);
      EXPECT_EQ(now.user, before.at(alias).user);
      EXPECT_EQ(now.port, before.at(alias).port);
      // The paths may differ after a move, so the count is what catches an IdentityFile line that
      // was lost or doubled.
      EXPECT_EQ(now.identity_files.size(), before.at(alias).identity_files.size());
      for (const auto& file : now.identity_files) EXPECT_TRUE(fs::exists(file)) << file;
    }
  }
  // folder is the folder's config file relative to ~/.ssh, but both parents are handed on as
  // given, so callers pass absolute paths. No parent means the root config.
  std::expected<void, std::string> rename(const std::string& folder, std::optional<std::string> parent,
                                          std::optional<std::string> original_parent, const std::string& name) {
    return rename_session_folder({.folder_source_file = (ssh() / folder).string(),
                                  .parent_source_file = std::move(parent),
                                  .original_parent_source_file = std::move(original_parent),
                                  .new_name = name});
  }

  // Must stay above oracle_: members are initialised in the order of declaration, and oracle_ is
  // built from this one's paths.
  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

TEST_F(FolderAndKeyMovesTest, RenameInPlaceTakesItsOwnKeysAndLeavesSharedAndDefaultOnes) {
  const auto before = resolve_all();
  // Without a working Include, ssh would give the alias itself as the host name, and comparing
  // before with after would prove nothing. These two checks show that work/config and the nested
  // sub/config are really read.
  ASSERT_EQ(before.at("w1").host, "w1.example");
  ASSERT_EQ(before.at("ws").host, "ws.example");
  const auto renamed = rename("work/config", std::nullopt, std::nullopt, "team");
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  expect_same_hosts_with_existing_keys(before);
  EXPECT_FALSE(fs::exists(ssh() / "work"));
  // The Include line changed in place; nothing was appended.
  EXPECT_EQ(slurp(ssh() / "config"),
            "# Root\nInclude ~/.ssh/team/config\nInclude ~/.ssh/clients/config\n\n"
            "Host root-shared\n  HostName rs.example\n  User rsu\n  IdentityFile ~/.ssh/keys/shared_key\n");
  EXPECT_EQ(slurp(ssh() / "team/outside_key"), "PRIVATE keys/outside_key");
  EXPECT_EQ(slurp(ssh() / "team/outside_key.pub"), "PUBLIC keys/outside_key");
  // Named only by sub/config, yet the key lands at the top of the renamed folder, not in team/sub.
  EXPECT_EQ(slurp(ssh() / "team/nested_outside"), "PRIVATE keys/nested_outside");
  EXPECT_EQ(slurp(ssh() / "keys/shared_key"), "PRIVATE keys/shared_key");
  EXPECT_EQ(slurp(ssh() / "id_ed25519"), "PRIVATE id_ed25519");
  // These checks read ssh's output directly, not through resolve_all, because the spelling with ~
  // matters here. c1 lives outside the renamed folder, and its path into it must still follow.
  EXPECT_EQ(oracle_.run({"-G", "c1"}).values("identityfile"), std::vector<std::string>{"~/.ssh/team/id_inside"});
  EXPECT_EQ(oracle_.run({"-G", "w1"}).values("identityfile"),
            (std::vector<std::string>{"~/.ssh/team/id_inside", "~/.ssh/team/outside_key"}));
  EXPECT_EQ(oracle_.run({"-G", "w2"}).values("identityfile"),
            (std::vector<std::string>{"~/.ssh/keys/shared_key", "~/.ssh/id_ed25519"}));
  // The absolute path to nested_outside comes back in the ~/.ssh form, while the other lines keep
  // their layout.
  EXPECT_EQ(slurp(ssh() / "team/sub/config"),
            "Host ws\n  HostName ws.example\n  Port 2202\n  IdentityFile ~/.ssh/team/sub/id_sub\n"
            "  IdentityFile ~/.ssh/team/nested_outside\n");
  // The indent and the trailing comment survive; only the path within the line is replaced.
  EXPECT_NE(slurp(ssh() / "team/config").find("  IdentityFile ~/.ssh/team/outside_key # deploy\n"), std::string::npos);
}

// An Include that follows a Host line belongs to that block, so below c1 it would be read for c1
// alone and the work hosts would vanish for ssh. It therefore has to go above even the leading
// comment of clients/config.
TEST_F(FolderAndKeyMovesTest, MoveUnderAnotherParentPutsTheIncludeAboveItsHosts) {
  const auto before = resolve_all();
  const auto clients = (ssh() / "clients/config").string();
  const auto moved = rename("work/config", clients, std::nullopt, "work");
  ASSERT_TRUE(moved.has_value()) << moved.error();
  expect_same_hosts_with_existing_keys(before);
  EXPECT_EQ(slurp(ssh() / "config"),
            "# Root\nInclude ~/.ssh/clients/config\n\n"
            "Host root-shared\n  HostName rs.example\n  User rsu\n  IdentityFile ~/.ssh/keys/shared_key\n");
  EXPECT_EQ(slurp(ssh() / "clients/config"),
            "Include ~/.ssh/clients/work/config\n# Clients\nHost c1\n  HostName c1.example\n"
            "  IdentityFile ~/.ssh/clients/work/id_inside\n");
  EXPECT_TRUE(fs::exists(ssh() / "clients/work/sub/id_sub"));
  EXPECT_TRUE(fs::exists(ssh() / "clients/work/outside_key"));

  // And back to the root under another name.
  const auto back = rename("clients/work/config", std::nullopt, clients, "again");
  ASSERT_TRUE(back.has_value()) << back.error();
  expect_same_hosts_with_existing_keys(before);
  // The Include added by the first move is gone again, and c1's key path has followed the folder a
  // second time.
  EXPECT_EQ(slurp(ssh() / "clients/config"), "# Clients\nHost c1\n  HostName c1.example\n  IdentityFile ~/.ssh/again/id_inside\n");
  EXPECT_NE(slurp(ssh() / "config").find("Include ~/.ssh/again/config\n"), std::string::npos);
}

TEST_F(FolderAndKeyMovesTest, RefusedRenamesChangeNothing) {
  write("work/outside_key", "IN THE WAY");
  write("clients/team/x", "x");
  struct Case {
    std::string name;
    std::string folder;
    std::optional<std::string> parent;
    std::string new_name;
    std::string error;
  };
  // Two cases depend on the layout. "config" names ~/.ssh/config, whose folder is ~/.ssh itself.
  // For team2, work/outside_key would travel with the directory to team2/outside_key, the very
  // place keys/outside_key would be moved to, so the error names the path after the rename.
  const Case cases[] = {
      {"into its own sub-folder", "work/config", (ssh() / "work/sub/config").string(), "work",
       "A folder cannot be moved into itself or one of its descendants"},
      {"a name with a slash", "work/config", std::nullopt, "a/b", "Invalid folder name"},
      {"a dot name", "work/config", std::nullopt, "..", "Invalid folder name"},
      {"~/.ssh itself", "config", std::nullopt, "x", "Invalid folder path"},
      {"an outside key's place taken", "work/config", std::nullopt, "team2",
       "Destination key already exists: " + (ssh() / "team2/outside_key").string()},
      {"the new name taken", "work/config", (ssh() / "clients/config").string(), "team", "Failed to rename folder: File exists"},
  };
  fs::remove(ssh() / "work/outside_key");
  const auto tree = test::file_tree(home_.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blocking file exists for this case alone, so the others are refused for their own
    // reasons. It is written before the snapshot below and so counts as part of the tree that must
    // survive.
    if (c.name == "an outside key's place taken") write("work/outside_key", "IN THE WAY");
    const auto expected_tree = test::file_tree(home_.root());
    const auto renamed = rename(c.folder, c.parent, std::nullopt, c.new_name);
    // Has to stop the test: error() may not be read from a result that holds a value.
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error(), c.error);
    EXPECT_EQ(test::file_tree(home_.root()), expected_tree);
    fs::remove(ssh() / "work/outside_key");
  }
  // Each case compares with a snapshot taken just before it, so this last check against the first
  // one catches anything left behind between cases.
  EXPECT_EQ(test::file_tree(home_.root()), tree);
}

TEST_F(FolderAndKeyMovesTest, AnUnwritableTargetParentFailsWithTheTreeAsItWas) {
  const auto tree = test::file_tree(home_.root());
  const test::Immutable locked(ssh() / "clients");
  // Where the lock cannot be set, the rename would not meet the failure this test needs, so it is
  // skipped with the reason.
  if (!locked.ok()) GTEST_SKIP() << locked.why();
  const auto moved = rename("work/config", (ssh() / "clients/config").string(), std::nullopt, "work");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "Failed to rename folder: Operation not permitted");
  EXPECT_EQ(test::file_tree(home_.root()), tree);
}

TEST_F(FolderAndKeyMovesTest, AFailureAfterTheRenamePutsEverythingBack) {
  const auto before = resolve_all();
  const auto tree = test::file_tree(home_.root());
  // The original parent cannot be replaced, so the edits fail after the directory and keys moved.
  const test::Immutable locked(ssh() / "config");
  if (!locked.ok()) GTEST_SKIP() << locked.why();
  const auto moved = rename("work/config", (ssh() / "clients/config").string(), std::nullopt, "work");
  ASSERT_FALSE(moved.has_value());
  // Either message is accepted, since the locked file may stop the backup or the write itself.
  EXPECT_TRUE(moved.error().starts_with("Backup failed: ") || moved.error().starts_with("Failed to write config "))
      << moved.error();
  EXPECT_EQ(test::file_tree(home_.root(), true), tree);
  const auto after = resolve_all();
  // Here the key paths must be equal, not merely exist as in expect_same_hosts_with_existing_keys:
  // a key left at its new place with its lines rewritten would pass that check but is no rollback.
  for (const auto& alias : kAliases) EXPECT_EQ(after.at(alias).identity_files, before.at(alias).identity_files) << alias;
}

TEST_F(FolderAndKeyMovesTest, KeyMovesPointEveryHostThatNamedThemAtTheNewPlace) {
  const auto before = resolve_all();
  const auto tree = test::file_tree(ssh());
  const std::string block = "Host root-shared\n  HostName rs.example\n  User rsu\n  IdentityFile ~/.ssh/keys/shared_key\n";
  const auto files = get_movable_key_files(
      {.raw_block = block, .from_source_file = std::nullopt, .to_source_file = (ssh() / "clients/config").string()});
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 1u);
  // w2 stands in work/config, not in the block passed in, so the search for users of the key
  // covers the included files too.
  EXPECT_EQ((*files)[0].shared_hosts, (std::vector<std::string>{"root-shared", "w2"}));
  std::vector<KeyFileMoveConfirm> confirms;
  // The destinations proposed by the query are passed back unchanged. Only the private key is
  // listed, yet its .pub moves along, as the comparison at the end expects.
  for (const auto& f : *files) confirms.push_back({f.key_path, f.dest_path, true});
  const auto moved = move_identity_files({.raw_block = block, .confirms = confirms});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The returned block has no final newline, although the one passed in did.
  EXPECT_EQ(*moved, "Host root-shared\n  HostName rs.example\n  User rsu\n  IdentityFile ~/.ssh/clients/shared_key");
  expect_same_hosts_with_existing_keys(before);
  for (const auto* alias : {"root-shared", "w2"}) {
    const auto keys = oracle_.run({"-G", alias}).values("identityfile");
    // w2 lists two keys, and the moved one was first; it must keep that place because ssh tries
    // keys in order.
    EXPECT_EQ(keys.front(), "~/.ssh/clients/shared_key") << alias;
  }
  // Nothing else changed: the other files and keys are as they were.
  auto now = test::file_tree(ssh(), true);
  auto expected = tree;
  // The names expected to change are dropped from both sides; erasing a name that a map lacks does
  // nothing. The two new key files are then dropped from the later tree only, so any other added,
  // lost or altered file makes the maps differ.
  for (const auto* changed : {"config", "work/config", "keys/shared_key", "keys/shared_key.pub"}) {
    expected.erase(changed);
    now.erase(changed);
  }
  now.erase("clients/shared_key");
  now.erase("clients/shared_key.pub");
  EXPECT_EQ(now, expected);
  EXPECT_EQ(slurp(ssh() / "clients/shared_key"), "PRIVATE keys/shared_key");
}

}  // namespace
}  // namespace bq::ssh_hosts
