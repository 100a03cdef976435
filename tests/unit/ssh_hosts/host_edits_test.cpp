// Host edits over scratch homes: where a block goes, what is cut, and that a failure writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "base/messages.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/host_form_edit.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::mode_of;

// before and after are the whole text of ~/.ssh/config, so blank lines and line ends are checked
// as well as the place of the block.
struct AddCase {
  std::string_view name, before, block, after;
};

// ssh keeps the first value it finds for an option. A new block therefore goes above the first
// block that would also apply to its name, and above that block's comment; when no such block
// exists it is appended.
TEST(HostEdits, AddPutsTheBlockWhereSshReadsItsOwnValues) {
  // "Host web*" matches webx, so webx goes above it, while "Host * !n" excludes n and the block
  // can be appended. Line ends in the added block become LF, but the file's own CRLF lines stay as
  // they are. An appended block gets a blank line before it, even in an empty file, and a missing
  // final line break is added first. Of the block's own lines, identityfile is rewritten with its
  // usual spelling and a four-space indent.
  const AddCase cases[] = {
      {"appended after a line without break", "Host a\n  User x", "Host n\n  User u\n", "Host a\n  User x\n\nHost n\n  User u\n"},
      {"appended after a final break", "Host a\n", "Host n", "Host a\n\nHost n\n"},
      {"empty file", "", "Host n\r\n  Port 2\r\n", "\nHost n\n  Port 2\n"},
      {"above Host * and its comment", "Host a\n\n# defaults\nHost *\n  User d\n", "Host n\n  User u",
       "Host a\n\nHost n\n  User u\n\n# defaults\nHost *\n  User d\n"},
      {"above a wildcard that matches", "Host web*\r\n  Port 1\r\nHost b\r\n", "Host webx", "Host webx\n\nHost web*\r\n  Port 1\r\nHost b\r\n"},
      {"a negated pattern does not apply", "Host * !n\n  User d\n", "Host n", "Host * !n\n  User d\n\nHost n\n"},
      {"above a Match block", "Host a\nMatch all\n  User m\n", "Host n", "Host a\nHost n\n\nMatch all\n  User m\n"},
      {"the IdentityFile line is normalised", "", "# N\nHost n\n identityfile ~/.ssh/k/id", "\n# N\nHost n\n    IdentityFile ~/.ssh/k/id\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const auto config = home.write("config", c.before);
    const auto added = add_ssh_host({.raw_block = std::string(c.block)});
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(slurp(config), c.after);
    // The backup holds the text from before the edit, byte for byte, including the missing final
    // line break of the first case.
    EXPECT_EQ(slurp(home.ssh() / "config.bak"), c.before);
  }
}

// error_start is compared as a prefix, so a message may go on with details. It is a view and owns
// nothing: the text behind it must live as long as the cases are used.
struct FailCase {
  std::string_view name;
  SshHostWriteInput input;
  std::string_view error_start;
};

TEST(HostEdits, RefusedWritesChangeNothing) {
  // No config ssh reads includes f/other (nor f/config): a host put there would be lost to ssh.
  const auto not_read = base::text(base::Msg::EditHostNotRead, "n", "~/.ssh/f/other");
  // "Host *.x" has only a pattern and so names no host that could be added. The two missing-file
  // cases differ in the directory: f exists and the file would be new there, while nodir/x does
  // not exist at all. The two cases with "Host zz" differ in original_source_file: when it is
  // given, the message says that the line is missing from that file.
  const FailCase cases[] = {
      {"option before the Host line", {.raw_block = "  User x\nHost n"}, "Invalid host block"},
      {"a Host line of patterns only", {.raw_block = "Host *.x\n  User x"}, "Invalid host block"},
      {"missing file in a folder", {.raw_block = "Host n", .source_file = "~/.ssh/f/other"}, not_read},
      {"missing directory", {.raw_block = "Host n", .source_file = "~/.ssh/nodir/x/config"}, "Parent directory does not exist"},
      {"outside ~/.ssh", {.raw_block = "Host n", .source_file = "/etc/passwd"}, "Refused path"},
      {"update without a host line", {.raw_block = "Host n"}, "original_host_line is required for update"},
      {"update with a bare Host line", {.raw_block = "Host n", .original_host_line = "Host"}, "Invalid host line"},
      {"update of a line not there", {.raw_block = "Host n", .original_host_line = "Host zz"}, "Host 'zz' not found"},
      {"update from a file without the line",
       {.raw_block = "Host n", .original_host_line = "Host zz", .original_source_file = "~/.ssh/f/config"},
       "Host 'zz' not found in original file"},
      {"non-UTF-8 file", {.raw_block = "Host n", .source_file = "~/.ssh/bad/config"}, "Failed to read config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const auto config = home.write("config", "Host a\n");
    home.write("f/config", "Host f\n");
    // The byte 0xff cannot occur in UTF-8. The check below wants it back unchanged, so the file
    // must not be rewritten with a replacement character.
    home.write("bad/config", "Host \xff\n");
    // The case name selects the function under test: names that start with "update" go to
    // update_ssh_host and the others to add_ssh_host. Renaming a case can therefore change what it
    // tests.
    const bool update = std::string_view(c.name).starts_with("update");
    const auto result = update ? update_ssh_host(c.input) : add_ssh_host(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_EQ(slurp(config), "Host a\n");
    EXPECT_EQ(slurp(home.ssh() / "f/config"), "Host f\n");
    EXPECT_EQ(slurp(home.ssh() / "bad/config"), "Host \xff\n");
    // The refused add must not leave a new, empty file either.
    EXPECT_FALSE(fs::exists(home.ssh() / "f/other"));
  }
}

// ssh reads a file included inside a Host block only for that block's names: no host may be added
// or moved there, nor a folder hung under it; what is already there may still be edited.
TEST(HostEdits, NothingGoesIntoAFileReadOnlyForOneHostBlock) {
  const test::ScratchSshHome home;
  // Three scopes in one file. open/config stands before any Host line and all/config under "Host
  // *", so both are read for every host; work/config stands under "Host db" and is read for db
  // only. The blank after "Host *" checks that the pattern is still recognised with trailing
  // space.
  const std::string root = "Include open/config\nHost * \n  Include ~/.ssh/all/config\nHost db\n  Include work/config\n";
  const auto config = home.write("config", root);
  const auto work = home.write("work/config", "Host w\n  HostName w.example\n");
  home.write("work/deep/config", "");
  // open/config itself is read for every host, but this Include stands under "Host o", so
  // work/deep/config is read for o only. The scope has to be followed through the chain of
  // Includes, not just looked up in the root.
  home.write("open/config", "Host o\n  Include ~/.ssh/work/deep/config\n");
  home.write("all/config", "");
  // An ASSERT inside a lambda returns from the lambda only, so the calls after a failed one still
  // run. The inputs are absolute paths, while file is the ~ form expected in the message.
  const auto expect_refused = [&](const std::expected<void, std::string>& r, std::string_view file) {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(file), std::string::npos) << r.error();
  };
  expect_refused(add_ssh_host({.raw_block = "Host n", .source_file = work.string()}), "~/.ssh/work/config");
  // A move is judged by its target: Host o comes from a file read for every host and is still
  // refused, because it would end up in work/config.
  expect_refused(update_ssh_host({.raw_block = "Host o2", .source_file = work.string(), .original_host_line = "Host o",
                                  .original_source_file = (home.ssh() / "open/config").string()}),
                 "~/.ssh/work/config");
  expect_refused(add_session_folder({.parent_source_file = work.string(), .folder_name = "sub"}), "~/.ssh/work/config");
  // The whole message is compared once: it has to name both the file and the block, "Host db",
  // that holds the Include.
  EXPECT_EQ(add_ssh_host({.raw_block = "Host n", .source_file = work.string()}).error(),
            "~/.ssh/work/configはIncludeの行がHost dbのブロック内にあるため、sshはそのホストに対してしか読みません。"
            "ここに置いたホストはその名前では見つかりません。先にIncludeの行を最初のHostの行より上へ移してください");
  // A file reached from a file that is read for every host, through its own Host block, is scoped
  // too; under "Host *" and before any Host line it is not.
  expect_refused(add_ssh_host({.raw_block = "Host n", .source_file = (home.ssh() / "work/deep/config").string()}),
                 "~/.ssh/work/deep/config");
  EXPECT_TRUE(add_ssh_host({.raw_block = "Host a1", .source_file = (home.ssh() / "all/config").string()}).has_value());
  EXPECT_TRUE(add_ssh_host({.raw_block = "Host o1", .source_file = (home.ssh() / "open/config").string()}).has_value());
  // The two adds that succeeded wrote to all/config and open/config, so the root still has its
  // first text.
  EXPECT_EQ(slurp(config), root);
  EXPECT_EQ(slurp(work), "Host w\n  HostName w.example\n");
  EXPECT_FALSE(fs::exists(home.ssh() / "work/sub"));
  // Changing a host that is already there stays possible.
  ASSERT_TRUE(update_ssh_host({.raw_block = "Host w\n  HostName w2.example", .source_file = work.string(),
                               .original_host_line = "Host w"}).has_value());
  EXPECT_EQ(slurp(work), "Host w\n  HostName w2.example\n");
}

TEST(HostEdits, AddingToAMissingRootConfigCreatesItPrivately) {
  const test::ScratchSshHome home;
  // fs::remove deletes a directory only if it is empty, so nothing may be written to the scratch
  // ~/.ssh before this line.
  fs::remove(home.ssh());
  ASSERT_TRUE(add_ssh_host({.raw_block = "Host n\n  User u"}).has_value());
  // Same result as adding to an empty file: a blank line first, then the block with a final line
  // break.
  EXPECT_EQ(slurp(home.ssh() / "config"), "\nHost n\n  User u\n");
  // The add creates both the directory and the file here, so both modes are its own doing.
  EXPECT_EQ(mode_of(home.ssh()), 0700U);
  EXPECT_EQ(mode_of(home.ssh() / "config"), 0600U);
}

// original_host_line is compared with the whole Host line, not with its aliases. "host a"
// therefore skips "Host a b", which also lists a, and finds the indented line with trailing blanks
// in the second block.
TEST(HostEdits, UpdateFindsTheExactHostLineAndReplacesInPlace) {
  const test::ScratchSshHome home;
  const std::string before =
      "Host a b\n  User first\n\n"
      "# Second a\n  host a  \n  User second\n\n"
      "# Next\nHost c\n";
  const auto config = home.write("config", before);
  // The first block sets User for a, so the edit sets what ssh takes from the second: a Port.
  const auto updated = update_ssh_host({.raw_block = "# New\nHost a\n  User second\n  Port 2200",
                                        .original_host_line = "host a"});  // trimmed text compared
  ASSERT_TRUE(updated.has_value()) << updated.error();
  // The comment "# Second a" belongs to the block and is replaced with it by "# New". The blank
  // line before "# Next" stays, so the next entry keeps its distance.
  EXPECT_EQ(slurp(config), "Host a b\n  User first\n\n# New\nHost a\n  User second\n  Port 2200\n\n# Next\nHost c\n");
  EXPECT_EQ(slurp(home.ssh() / "config.bak"), before);
}

TEST(HostEdits, MoveWritesTheTargetThenCutsTheSource) {
  const test::ScratchSshHome home;
  // The Include is needed for the move: a target that no config read by ssh includes is refused.
  const auto root = home.write("config", "Include f/config\n\n# A\nHost a\n  User x\n\nHost z\n");
  // The folder's catch-all sets what a leaves unset: ssh resolves a alike in both places.
  const auto folder = home.write("f/config", "Host f\n\nHost *\n  Port 2022\n");
  // A source_file that differs from original_source_file makes the update a move.
  const auto moved = update_ssh_host({.raw_block = "# A\nHost a\n  User x",
                                      .source_file = folder.string(),
                                      .original_host_line = "Host a",
                                      .original_source_file = root.string()});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The comment "# A" and the blank line after the block go with it, so no double gap is left
  // before Host z.
  EXPECT_EQ(slurp(root), "Include f/config\n\nHost z\n");
  // The target follows the same rule as an add: "Host *" also matches a, so the block goes above
  // it and its own User is read first.
  EXPECT_EQ(slurp(folder), "Host f\n\n# A\nHost a\n  User x\n\nHost *\n  Port 2022\n");
  // Both files are changed, and each has a backup beside it with its text from before the move.
  EXPECT_EQ(slurp(home.ssh() / "config.bak"), "Include f/config\n\n# A\nHost a\n  User x\n\nHost z\n");
  EXPECT_EQ(slurp(home.ssh() / "f/config.bak"), "Host f\n\nHost *\n  Port 2022\n");
}

// The form sends the block the tree read with one value changed: every comment line of the file,
// inside the block or after its last option, is still there afterwards.
TEST(HostEdits, AFormEditKeepsEveryCommentLine) {
  // The comment stands in turn at the end of the file, before a blank line and the next Host,
  // directly before a Match line, between options, as a pair, and after a blank line. These are
  // the places where the end of a block is easily set too early or too late.
  const std::string_view files[] = {
      "Host a\n  User u\n  # after the last option\n",
      "Host a\n  User u\n  # after the last option\n\nHost b\n",
      "Host a\n  User u\n  # after the last option\nMatch all\n  User m\n",
      "Host a\n  # between options\n  User u\n  Port 2\n",
      "Host a\n  User u\n  # one\n  # two\n",
      "# A\nHost a\n  User u\n\n  # after a blank line\n",
  };
  for (const auto text : files) {
    SCOPED_TRACE(text);
    const test::ScratchSshHome home;
    const auto config = home.write("config", text);
    const auto hosts = get_ssh_hosts();
    ASSERT_FALSE(hosts.empty());
    const auto& a = hosts.front();
    ASSERT_EQ(a.name, "a");
    const auto updated = update_ssh_host({.raw_block = test::form_edit(a.raw_block, {{"User", "changed"}}),
                                          .original_host_line = "Host a",
                                          .original_position = a.position});
    ASSERT_TRUE(updated.has_value()) << updated.error();
    const auto after = slurp(config);
    for (const auto line : collect_lines(text)) {
      if (line.find('#') == std::string_view::npos) continue;
      // The line is searched with its indentation and its line break, so a comment that was
      // shortened, extended or joined to another line does not count as kept.
      EXPECT_NE(after.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    // The changed option is written with four spaces in place of the file's two.
    EXPECT_NE(after.find("    User changed\n"), std::string::npos) << after;
    // "    User u" contains this text as well, so the old value is found at either indentation.
    EXPECT_EQ(after.find("  User u\n"), std::string::npos) << after;
  }
}

TEST(HostEdits, DeleteKeepsTheBlockInTheTrash) {
  const test::ScratchSshHome home;
  const auto config = home.write("config", "Host a\n\n# B\nHost b c\n  User u\n\n# D\nHost d\n");
  // An alias beside another leaves only its Host line; the trash gets a block of that alias alone.
  ASSERT_TRUE(delete_ssh_host({.name = "c"}).has_value());
  EXPECT_EQ(slurp(config), "Host a\n\n# B\nHost b\n  User u\n\n# D\nHost d\n");
  ASSERT_TRUE(delete_ssh_host({.name = "a"}).has_value());
  EXPECT_EQ(slurp(config), "# B\nHost b\n  User u\n\n# D\nHost d\n");
  ASSERT_TRUE(delete_ssh_host({.name = "b"}).has_value());
  EXPECT_EQ(slurp(config), "# D\nHost d\n");
  // The records follow the order of the deletes, and each has a blank line before and after it. c
  // gets a Host line of its own and a copy of the options, although b keeps them in the config.
  // The records of a and b also contain the blank line that ended their block, which gives the
  // longer gaps after them.
  EXPECT_EQ(slurp(home.ssh() / "config-trash"), "\nHost c\n  User u\n\n\nHost a\n\n\n\n# B\nHost b\n  User u\n\n\n");
  EXPECT_EQ(mode_of(home.ssh() / "config-trash"), 0600U);
  EXPECT_EQ(slurp(home.ssh() / "config.bak"), "# B\nHost b\n  User u\n\n# D\nHost d\n");  // before the latest edit

  const auto missing = delete_ssh_host({.name = "zz"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Host 'zz' not found");
  EXPECT_EQ(slurp(config), "# D\nHost d\n");
}

// Same-named blocks and an alias listed in two blocks: the position the tree gave names the block.
constexpr std::string_view kTwins =
    "Host box\n  User first\n  IdentityFile ~/.ssh/first_key\n\n"  // lines 0-3
    "# Second box\nHost box\n  User second\n\n"                    // lines 4-7
    "Host web 10.0.0.5\n  User w\n\n"                               // lines 8-10
    "Host deploy 10.0.0.5\n  User d\n";                              // lines 11-12

// edit takes the folder as a parameter because the scratch home, and with it the path, exists only
// once the loop runs the case.
struct PositionCase {
  std::string_view name;
  std::function<std::expected<void, std::string>(const fs::path& folder)> edit;
  std::string_view config_after;  // empty: the edit fails and nothing is written
  std::string_view error;
};

// A position is the zero-based line of the Host line itself: the second box is 5, not 4 where its
// comment stands, web is 8 and deploy is 11. A position that does not fit is an error, with no
// search by name instead, since that could hit the other twin.
TEST(HostEdits, PositionsNameTheBlockAndAStaleOneWritesNothing) {
  // Nothing includes f/config, so ssh would not read a block moved there.
  const auto not_read = base::text(base::Msg::EditHostNotRead, "box", "~/.ssh/f/config");
  const PositionCase cases[] = {
      {"update the second of two same Host lines",
       [](const fs::path&) {
         // The first block sets User, so the edit adds what only the second one can set.
         return update_ssh_host({.raw_block = "# Second box\nHost box\n  User second\n  Port 2222",
                                 .original_host_line = "Host box", .original_position = 5});
       },
       "Host box\n  User first\n  IdentityFile ~/.ssh/first_key\n\n# Second box\nHost box\n  User second\n  Port 2222\n\n"
       "Host web 10.0.0.5\n  User w\n\nHost deploy 10.0.0.5\n  User d\n", ""},
      {"move the second of two same Host lines into a folder nothing includes",
       [](const fs::path& folder) {
         // The position is right here; the move fails only because of its target.
         return update_ssh_host({.raw_block = "Host box\n  User second", .source_file = folder.string(),
                                 .original_host_line = "Host box", .original_source_file = "~/.ssh/config",
                                 .original_position = 5});
       },
       "", not_read},
      {"delete an alias under the second block that lists it",
       [](const fs::path&) { return delete_ssh_host({.name = "10.0.0.5", .position = 11}); },
       "Host box\n  User first\n  IdentityFile ~/.ssh/first_key\n\n# Second box\nHost box\n  User second\n\n"
       "Host web 10.0.0.5\n  User w\n\nHost deploy\n  User d\n", ""},
      {"delete the second of two same Host lines",
       [](const fs::path&) { return delete_ssh_host({.name = "box", .position = 5}); },
       "Host box\n  User first\n  IdentityFile ~/.ssh/first_key\n\n"
       "Host web 10.0.0.5\n  User w\n\nHost deploy 10.0.0.5\n  User d\n", ""},
      {"update at a line that is no longer that Host line",
       [](const fs::path&) {
         return update_ssh_host({.raw_block = "Host box", .original_host_line = "Host box", .original_position = 6});
       },
       "", "The host was changed outside Brisquel; reload and try again"},
      {"update at a line past the end",
       [](const fs::path&) {
         // The text has 13 lines, 0 to 12, so this position must be caught before a line is read.
         return update_ssh_host({.raw_block = "Host box", .original_host_line = "Host box", .original_position = 99});
       },
       "", "The host was changed outside Brisquel; reload and try again"},
      {"move from a line that is another Host line",
       [](const fs::path& folder) {
         return update_ssh_host({.raw_block = "Host box", .source_file = folder.string(), .original_host_line = "Host box",
                                 .original_source_file = "~/.ssh/config", .original_position = 8});
       },
       "", "The host was changed outside Brisquel; reload and try again"},
      {"delete at a Host line that does not list the alias",
       [](const fs::path&) { return delete_ssh_host({.name = "deploy", .position = 8}); },
       "", "The host was changed outside Brisquel; reload and try again"},
      {"delete at an option line",
       [](const fs::path&) { return delete_ssh_host({.name = "box", .position = 1}); },
       "", "The host was changed outside Brisquel; reload and try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const auto config = home.write("config", kTwins);
    const auto folder = home.write("f/config", "Host f\n");
    const auto result = c.edit(folder);
    // On these cases both files must be unchanged and no trash file may exist, so a delete has to
    // check the position before it records the block.
    if (c.config_after.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(slurp(config), kTwins);
      EXPECT_EQ(slurp(folder), "Host f\n");
      EXPECT_FALSE(fs::exists(home.ssh() / "config-trash"));
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(slurp(config), c.config_after);
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
