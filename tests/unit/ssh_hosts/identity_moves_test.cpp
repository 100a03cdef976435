// Which keys go along with a host block, and moving them: all or nothing, never over another file.
#include <gtest/gtest.h>

#include <fstream>

#include "ssh_hosts/identity_moves.hpp"
#include "ssh_hosts/key_moves.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// Both configs name id_a, one by tilde and one by absolute path, so a test passes only when names
// are matched by the file they lead to and not by their text. Of the two movable keys only id_a
// has a public half.
class IdentityMovesTest : public ::testing::Test {
protected:
  IdentityMovesTest() {
    // Aliases and pattern words share one Host line here: a and a2 count as names of hosts, *.lab
    // and !x do not.
    home_.write("config", "Include ~/.ssh/work/config\nHost a a2 *.lab !x\n  IdentityFile ~/.ssh/id_a\nHost *\n  IdentityFile ~/.ssh/id_a\n");
    home_.write("work/config", "Host b\n  IdentityFile " + (ssh() / "id_a").string() + "\nHost c\n  IdentityFile ~/.ssh/id_c\n");
    home_.write("id_a", "KEY A");
    home_.write("id_a.pub", "PUB A");
    home_.write("id_c", "KEY C");
    home_.write("id_ed25519", "DEFAULT");
  }
  const fs::path& ssh() const { return home_.ssh(); }
  // Asks which keys of the block would move to the given target file, with no source file named. A
  // failure is recorded with its message but does not stop the test; the caller then gets an empty
  // list, so check its size before indexing.
  std::vector<MovableKeyFile> movable(const std::string& block, std::optional<std::string> to) {
    auto files = get_movable_key_files({.raw_block = block, .from_source_file = std::nullopt, .to_source_file = std::move(to)});
    EXPECT_TRUE(files.has_value()) << files.error();
    return files.value_or(std::vector<MovableKeyFile>{});
  }

  // gtest builds a new fixture for each test, so files written by one test are not there for the
  // next.
  test::ScratchSshHome home_;
};

// One block holds a key for each reason to be listed or left out, and the target file alone is
// then varied: another folder, the same folder, a file outside ~/.ssh.
TEST_F(IdentityMovesTest, MovableKeysAreThoseThatLeaveTheirDirectoryAndMayMove) {
  const auto work = (ssh() / "work/config").string();
  const std::string block =
      "Host a\n  IdentityFile ~/.ssh/id_a\n  IdentityFile ~/.ssh/id_a\n  IdentityFile ~/.ssh/id_ed25519\n"
      "  IdentityFile /elsewhere/.ssh/id_x\n  IdentityFile ~/.ssh/work/id_w\n  IdentityFile ~/.ssh/missing\n";
  // Six IdentityFile lines go in and two keys come out, id_a and missing, in the order of the
  // block.
  const auto files = movable(block, work);
  ASSERT_EQ(files.size(), 2u);
  // Named twice, listed once; the default key, a key outside ~/.ssh and one already there are not listed.
  EXPECT_EQ(files[0].key_path, (ssh() / "id_a").string());
  // The destination is the target config's folder plus the key's own file name: work/config and
  // id_a give work/id_a.
  EXPECT_EQ(files[0].dest_path, (ssh() / "work/id_a").string());
  EXPECT_EQ(files[0].public_key_path, (ssh() / "id_a.pub").string());
  EXPECT_EQ(files[0].public_dest_path, (ssh() / "work/id_a.pub").string());
  // Pattern words are no aliases; the "Host *" block names the key but adds no name.
  EXPECT_EQ(files[0].shared_hosts, (std::vector<std::string>{"a", "a2", "b"}));
  // A key that is not on disk is still listed. No public file is found for it, so that path is
  // empty, and no config names it, so no hosts share it.
  EXPECT_EQ(files[1].key_path, (ssh() / "missing").string());
  EXPECT_EQ(files[1].public_key_path, std::nullopt);
  EXPECT_TRUE(files[1].shared_hosts.empty());
  // The block stays in its directory: nothing moves.
  EXPECT_TRUE(movable(block, (ssh() / "config").string()).empty());
  // A block without IdentityFile lines is no error: the answer is an empty list.
  EXPECT_TRUE(movable("Host a\n  User u\n", work).empty());
  // A target file outside ~/.ssh, read through an Include, takes no key out of it.
  const auto outside = home_.home() / "elsewhere.conf";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // config that includes it is scanned.
  std::ofstream(outside) << "Host far\n";
  // The old text is read while the argument is built, before the write replaces the file; the
  // Include line thus lands above the unchanged rest.
  home_.write("config", "Include " + outside.string() + "\n" + slurp(ssh() / "config"));
  EXPECT_TRUE(movable(block, outside.string()).empty());
}

// Follows one confirmed move through all it touches: the returned block, both halves of the key,
// the new folder, the two configs and the backup.
TEST_F(IdentityMovesTest, MovedKeysAreReferencedAtTheirNewPlaceEverywhere) {
  const auto config_before = slurp(ssh() / "config");
  // The same source and destination listed twice count as one move, while one source with two
  // different destinations is refused. The entry with false leaves id_c where it is, and its lines
  // too.
  const auto moved = move_identity_files(
      {.raw_block = "Host a\n  IdentityFile ~/.ssh/id_a # mine\n  IdentityFile ~/.ssh/id_c\n",
       .confirms = {{(ssh() / "id_a").string(), (ssh() / "work/keys/id_a").string(), true},
                    {(ssh() / "id_a").string(), (ssh() / "work/keys/id_a").string(), true},
                    {(ssh() / "id_c").string(), (ssh() / "work/id_c").string(), false}}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The comment behind the path is kept. The final line break of the block is not, so a caller
  // that joins blocks has to add it.
  EXPECT_EQ(*moved, "Host a\n  IdentityFile ~/.ssh/work/keys/id_a # mine\n  IdentityFile ~/.ssh/id_c");
  EXPECT_EQ(slurp(ssh() / "work/keys/id_a"), "KEY A");
  EXPECT_EQ(slurp(ssh() / "work/keys/id_a.pub"), "PUB A");
  EXPECT_FALSE(fs::exists(ssh() / "id_a"));
  // work/keys did not exist before; the move makes it, open to its owner only.
  EXPECT_EQ(test::mode_of(ssh() / "work/keys"), 0700u);
  EXPECT_EQ(slurp(ssh() / "id_c"), "KEY C");
  // The Host * block adds no name to the shared hosts, yet its line is rewritten like the others,
  // or it would point at a file that is gone.
  EXPECT_EQ(slurp(ssh() / "config"),
            "Include ~/.ssh/work/config\nHost a a2 *.lab !x\n  IdentityFile ~/.ssh/work/keys/id_a\nHost *\n"
            "  IdentityFile ~/.ssh/work/keys/id_a\n");
  // The backup holds the text from before the move, which is why it was read at the top of the
  // test.
  EXPECT_EQ(slurp(ssh() / "config.bak"), config_before);
  // The absolute path in Host b is recognised as the same key and comes back in tilde form; the
  // line for id_c stays as written.
  EXPECT_EQ(slurp(ssh() / "work/config"), "Host b\n  IdentityFile ~/.ssh/work/keys/id_a\nHost c\n  IdentityFile ~/.ssh/id_c\n");
}

// Each case must give its exact message and leave the tree as it was. That also lets all cases
// share one home, since none leaves anything behind for the next.
TEST_F(IdentityMovesTest, RefusedMovesChangeNothing) {
  home_.write("work/id_taken", "THERE");
  home_.write("id_t", "T");
  home_.write("id_t.pub", "TP");
  // id_t has a public half and only that half's destination is taken, so the private half alone
  // could have moved. The pair must be refused as a whole.
  home_.write("work/id_t.pub", "OTHER PUB");
  struct Case {
    std::string name;
    std::vector<KeyFileMoveConfirm> confirms;
    std::string error;
  };
  const auto s = [&](std::string_view rel) { return (ssh() / rel).string(); };
  // In "two keys, one place" work/x is free on disk; the clash lies within the list itself. In the
  // last case id_a could move, but the missing key after it must keep id_a in its old place too.
  const Case cases[] = {
      {"destination taken", {{s("id_a"), s("work/id_taken"), true}}, "Destination key already exists: " + s("work/id_taken")},
      {"public destination taken", {{s("id_t"), s("work/id_t"), true}}, "Destination public key already exists: " + s("work/id_t.pub")},
      {"default key", {{s("id_ed25519"), s("work/id_ed25519"), true}}, "Default key files stay in ~/.ssh: " + s("id_ed25519")},
      {"source outside", {{"/etc/hostname", s("work/h"), true}}, "Refused path outside ~/.ssh: /etc/hostname"},
      {"destination outside", {{s("id_a"), "/tmp/id_a", true}}, "Refused path outside ~/.ssh: /tmp/id_a"},
      {"one key, two places", {{s("id_a"), s("work/x"), true}, {s("id_a"), s("work/y"), true}}, "Key listed with two destinations: " + s("id_a")},
      {"two keys, one place", {{s("id_a"), s("work/x"), true}, {s("id_c"), s("work/x"), true}}, "Destination key already exists: " + s("work/x")},
      {"missing key after a good one", {{s("id_a"), s("work/id_a"), true}, {s("nope"), s("work/nope"), true}},
       "Failed to move key file: No such file or directory"},
  };
  // Taken after the set-up files are written, so they belong to the expected state.
  const auto before = test::file_tree(home_.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto moved = move_identity_files({.raw_block = "Host a\n", .confirms = c.confirms});
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(test::file_tree(home_.root()), before);
  }
}

// Here the refusal cannot come from a taken name: the failure arises while folders are made, with
// the good move of id_a listed first. The tree must still end as it began.
TEST_F(IdentityMovesTest, AFailureDuringTheMovesPutsEveryKeyBack) {
  // The second destination's folder cannot be made: a file stands where its parent would be.
  home_.write("blocker", "not a directory");
  const auto before = test::file_tree(home_.root());
  const auto moved = move_identity_files({.raw_block = "Host a\n",
                                          .confirms = {{(ssh() / "id_a").string(), (ssh() / "work/new/id_a").string(), true},
                                                       {(ssh() / "id_c").string(), (ssh() / "blocker/id_c").string(), true}}});
  ASSERT_FALSE(moved.has_value());
  // Only the start of the message is fixed; the whole text is printed if it differs.
  EXPECT_TRUE(moved.error().starts_with("Failed to create key destination folder: ")) << moved.error();
  EXPECT_EQ(test::file_tree(home_.root()), before);
}

// Calls the check and the move separately, which leaves room to put a file at the destination
// between them. The move must therefore notice a taken name by itself and not rely on the earlier
// check.
TEST_F(IdentityMovesTest, ADestinationThatAppearsAfterTheCheckIsNotOverwritten) {
  const KeyMove move{ssh() / "id_a", ssh() / "work/id_a"};
  ASSERT_TRUE(check_key_move(move, move.dest).has_value());
  home_.write("work/id_a", "ARRIVED MEANWHILE");
  MoveJournal journal;
  const auto moved = move_key_pair(move, journal);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "Destination key already exists: " + (ssh() / "work/id_a").string());
  // Undoing after a refused move must not touch the file at the destination, as the journal did
  // not put it there.
  journal.undo();
  EXPECT_EQ(slurp(ssh() / "work/id_a"), "ARRIVED MEANWHILE");
  EXPECT_EQ(slurp(ssh() / "id_a"), "KEY A");
  EXPECT_EQ(slurp(ssh() / "id_a.pub"), "PUB A");
  // Its public half arriving meanwhile: the private key goes back, the newcomer stays.
  fs::remove(ssh() / "work/id_a");
  home_.write("work/id_a.pub", "PUB ARRIVED");
  MoveJournal second;
  // The journal is driven directly here: the first rename succeeds and the second is refused, so
  // undo has exactly one rename to take back.
  ASSERT_TRUE(second.rename(move.source, move.dest).has_value());
  EXPECT_FALSE(second.rename(ssh() / "id_a.pub", ssh() / "work/id_a.pub").has_value());
  second.undo();
  EXPECT_EQ(slurp(ssh() / "id_a"), "KEY A");
  EXPECT_EQ(slurp(ssh() / "work/id_a.pub"), "PUB ARRIVED");
  EXPECT_FALSE(fs::exists(ssh() / "work/id_a"));
}

// A public file at the destination blocks a move only if the key brings a public half of its own.
// id_c has none, so nothing would be overwritten; compare id_t among the refused moves.
TEST_F(IdentityMovesTest, AKeyWithoutPublicHalfMovesBesideAForeignPublicFile) {
  home_.write("work/id_c.pub", "SOMEONE ELSE'S");
  const auto moved = move_identity_files(
      {.raw_block = "Host c\n  IdentityFile ~/.ssh/id_c", .confirms = {{(ssh() / "id_c").string(), (ssh() / "work/id_c").string(), true}}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(*moved, "Host c\n  IdentityFile ~/.ssh/work/id_c");
  EXPECT_EQ(slurp(ssh() / "work/id_c"), "KEY C");
  EXPECT_EQ(slurp(ssh() / "work/id_c.pub"), "SOMEONE ELSE'S");
  // Only lines that name the moved key are rewritten, so the absolute path to id_a stays absolute.
  EXPECT_EQ(slurp(ssh() / "work/config"), "Host b\n  IdentityFile " + (ssh() / "id_a").string() + "\nHost c\n  IdentityFile ~/.ssh/work/id_c\n");
}

// With no entry confirmed the block comes back byte for byte, with its \r\n breaks and its last
// break, both of which a rewrite would change.
TEST_F(IdentityMovesTest, NothingTickedAnswersTheBlockUnchanged) {
  const auto before = test::file_tree(home_.root());
  const std::string block = "Host a\r\n  IdentityFile ~/.ssh/id_a\r\n";
  const auto moved = move_identity_files({.raw_block = block, .confirms = {{(ssh() / "id_a").string(), (ssh() / "work/id_a").string(), false}}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(*moved, block);
  EXPECT_EQ(test::file_tree(home_.root()), before);
}

}  // namespace
}  // namespace bq::ssh_hosts
