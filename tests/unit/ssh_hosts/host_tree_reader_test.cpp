/*
 * Writes small config trees into a scratch ~/.ssh and checks how they are read back. get_ssh_hosts
 * follows the Includes from ~/.ssh/config and gives hosts and folder markers in reading order,
 * which outline turns into short strings to compare. The lookups by alias and for jump hosts run
 * over the same files, and the edit calls appear only to show that a file with invalid bytes is
 * refused. The last two tests need no files and check the parsing helpers on literal text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_lookups.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

// The scratch home belongs to the fixture, so every TEST_F starts with a ~/.ssh of its own.
class HostTreeTest : public ::testing::Test {
protected:
  fs::path write(const fs::path& relative_to_ssh, std::string_view text) { return scratch_.write(relative_to_ssh, text); }
  // canonical resolves symlinks and throws if the file does not exist, so write the file first.
  std::string real(const fs::path& relative_to_ssh) { return fs::canonical(ssh_ / relative_to_ssh).string(); }

  // home_ and ssh_ are references taken from scratch_. Members are initialised in declaration
  // order, so scratch_ has to stay above them.
  test::ScratchSshHome scratch_;
  const fs::path& home_ = scratch_.home();
  const fs::path& ssh_ = scratch_.ssh();
};

// name, group, position, one line per entry; folder markers as "[group]@position".
std::vector<std::string> outline(const std::vector<SshHost>& hosts) {
  std::vector<std::string> out;
  for (const auto& h : hosts) {
    // An empty name marks a folder entry. Its position is the line of the Include in the parent
    // file, while a host's position counts in the host's own file.
    if (h.name.empty()) out.push_back("[" + h.group.value_or("") + "]@" + std::to_string(h.position));
    else out.push_back(h.name + (h.group ? " in " + *h.group : "") + "@" + std::to_string(h.position));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST_F(HostTreeTest, BlocksAliasesDisplayNamesAndLineReading) {
  write("config",
        "# not a display name\n"
        "\n"
        "# Web servers\n"
        "Host web db # old names\n"
        "  HostName=web.example\n"
        "  HostName second.example\n"
        "  User = a\n"
        "  User 'b c'\n"
        "Host web#1 \"quoted alias\" *.example !bad\n"
        "Host *\n"
        "  User everyone\n"
        "## Prod ##\n"
        "Host prod\r\n"
        "  Port 2222\r\n"
        "Match host prod\n"
        "  User matched\n"
        "Host\n"
        "  User nobody\n");
  const auto hosts = get_ssh_hosts();
  EXPECT_EQ(outline(hosts), (Lines{"web@3", "db@3", "web#1@8", "quoted alias@8", "prod@12"}));
  ASSERT_EQ(hosts.size(), 5U);
  // The first comment in the file does not count, because a blank line separates it from the
  // block.
  EXPECT_EQ(hosts[0].display_name, "Web servers");
  // The first value of a repeated keyword, "=" lines included, as ssh reads them.
  EXPECT_EQ(hosts[0].host, "web.example");
  EXPECT_EQ(hosts[0].user, "a");
  EXPECT_EQ(hosts[0].linked_aliases, Lines{"db"});
  EXPECT_EQ(hosts[1].linked_aliases, Lines{"web"});
  // Aliases of one Host line are separate entries that share the same block text.
  EXPECT_EQ(hosts[0].raw_block, hosts[1].raw_block);
  EXPECT_EQ(hosts[0].source_file, real("config"));
  EXPECT_EQ(hosts[0].group, std::nullopt);
  // *.example and !bad stand on the same line but are patterns, so they are not linked aliases.
  EXPECT_EQ(hosts[2].linked_aliases, Lines{"quoted alias"});
  EXPECT_EQ(hosts[2].display_name, std::nullopt);
  // This block has no HostName, so the alias itself is the host.
  EXPECT_EQ(hosts[2].host, "web#1");
  // The leading "#" signs and the space are dropped; the closing "##" is kept as text.
  EXPECT_EQ(hosts[4].display_name, "Prod ##");
  // CRLF becomes LF; the Match line and what follows it are not prod's.
  EXPECT_EQ(hosts[4].raw_block, "## Prod ##\nHost prod\n  Port 2222\n");
  // "Host *" sets a User that ssh would apply to prod, but the tree shows only what the block
  // itself sets.
  EXPECT_EQ(hosts[4].user, std::nullopt);
}

TEST_F(HostTreeTest, IncludesFoldersGlobsCyclesAndBadFiles) {
  write("config",
        "Host top\n"
        "Include work/config \"~/.ssh/with space/config\"\n"
        "Host middle\n"
        "Include conf.d/*.conf\n"
        "Include config\n"                        // itself: read once
        "Include missing/*\n"
        "Include bad/config\n");
  // The paths are relative to ~/.ssh even inside work/config, hence work/db/config and not
  // db/config. The last Include points back to this very file and must not start an endless read.
  write("work/config", "Host w1\nInclude work/db/config\nInclude ~/.ssh/work/config\n");
  write("work/db/config", "Host w2\nInclude work/db/deep/config\n");
  write("work/db/deep/config", "Host w3\n");
  write("with space/config", "Host spaced\n");
  // b.conf is created before a.conf, so the expected order, ca before cb, cannot come from the
  // order of creation.
  write("conf.d/b.conf", "Host cb\n");
  write("conf.d/a.conf", "Host ca\n");
  write("bad/config", "Host \xff\n");
  const auto hosts = get_ssh_hosts();
  // The files of one Include line come in the order written, as ssh and the resolver read them.
  EXPECT_EQ(outline(hosts), (Lines{"top@0",
                                   "[work]@1", "w1 in work@0",
                                   "[work/db]@1", "w2 in work/db@0", "[work/db/deep]@1", "w3 in work/db/deep@0",
                                   "[work]@2",  // the self-include of work/config: marker again, no hosts
                                   "[with space]@1", "spaced in with space@0",
                                   "middle@2",
                                   "[conf.d]@3", "ca in conf.d@0", "[conf.d]@3", "cb in conf.d@0",
                                   "[bad]@6", "\xef\xbf\xbd in bad@0"}));
}

// ssh reads a file byte by byte, so a byte that is not UTF-8 (here Latin-1) hides none of its hosts:
// the tree shows them, the byte as U+FFFD; the lookups find them; every edit of the file is refused
// with nothing written.
TEST_F(HostTreeTest, AFileThatIsNotUtf8ShowsItsHostsAndEditsOfItAreRefused) {
  const std::string root = "# caf\xe9\nHost a\n  HostName ax\nInclude f/config\nHost b\n  User b\xe9\n";
  write("config", root);
  write("f/config", "Host f1\n  HostName f1.example\n");
  const auto hosts = get_ssh_hosts();
  EXPECT_EQ(outline(hosts), (Lines{"a@1", "[f]@3", "f1 in f@0", "b@4"}));
  ASSERT_EQ(hosts.size(), 4U);
  EXPECT_EQ(hosts[0].host, "ax");
  EXPECT_EQ(hosts[0].display_name, "caf\xef\xbf\xbd");
  // The comment above and the Include after the options both belong to a's block.
  EXPECT_EQ(hosts[0].raw_block, "# caf\xef\xbf\xbd\nHost a\n  HostName ax\nInclude f/config\n");
  EXPECT_EQ(hosts[3].user, "b\xef\xbf\xbd");
  EXPECT_EQ(get_ssh_host_details("a")->host, "ax");
  Lines jumps;
  for (const auto& h : get_proxy_jump_hosts()) jumps.push_back(h.name);
  // The hosts of the root file come first and f1 after them, unlike in the tree, where f1 stands
  // between a and b at its Include.
  EXPECT_EQ(jumps, (Lines{"a", "b", "f1"}));

  const auto config = ssh_ / "config";
  const auto refused = [&](const std::expected<void, std::string>& result) {
    ASSERT_FALSE(result.has_value());
    // The message counts lines from 1 and names the first bad one, while positions count from 0.
    EXPECT_NE(result.error().find(config.string() + " is not valid UTF-8 text (line 1)"), std::string::npos) << result.error();
    EXPECT_EQ(test::slurp(config), root);
    EXPECT_FALSE(fs::exists(ssh_ / "config.bak"));
  };
  refused(update_ssh_host({.raw_block = "Host a\n  HostName ay\n", .original_host_line = "Host a", .original_position = 1}));
  refused(delete_ssh_host({.name = "a", .position = 1}));
  // The new block is valid text; the bytes elsewhere in the file are enough to refuse the add.
  refused(add_ssh_host({.raw_block = "Host n\n  HostName n.example\n"}));
}

TEST_F(HostTreeTest, EachEntryIsAtItsOwnHostLine) {
  // Line numbers count the Include line and the lines of the text around it.
  write("config", "Host a\nHost b\n  User u\nInclude f/config\n\nHost a\nHost c a\n");
  // The blank first line puts this a at 1, the same number as b in the root: a position identifies
  // a block only together with its file.
  write("f/config", "\nHost a\n");
  EXPECT_EQ(outline(get_ssh_hosts()), (Lines{"a@0", "b@1", "[f]@3", "a in f@1", "a@5", "c@6", "a@6"}));
}

TEST_F(HostTreeTest, NoConfigNoHosts) { EXPECT_TRUE(get_ssh_hosts().empty()); }

TEST_F(HostTreeTest, HostDetails) {
  write("config",
        "Host a\n  User first\n  User second\n  Port=2222\n"
        "Host b\n  Port +22\nHost c\n  Port 70000\nHost d\n  Port \"2200\" # c\n");
  // Both User and Port take the first value found, and Port is read from the "=" form.
  const auto a = get_ssh_host_details("a");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->user, "first");
  EXPECT_EQ(a->port, 2222);
  EXPECT_EQ(get_ssh_host_details("b")->port, 22);
  // b has no User line, so "ann" has to come from outside the config.
  EXPECT_EQ(get_ssh_host_details("b")->user, "ann");
  // 70000 is above the highest port, 65535, so the default 22 is given.
  EXPECT_EQ(get_ssh_host_details("c")->port, 22);
  EXPECT_EQ(get_ssh_host_details("d")->port, 2200);
  EXPECT_EQ(get_ssh_host_details("zz").error(), "エイリアス 'zz' が見つかりません");
}

TEST_F(HostTreeTest, ProxyJumpHostsFromEveryConfigFile) {
  write("config", "Host web db # old names\nHost w? x* !y \"q q\"\n");
  // No Include leads here, yet far is expected: this lookup searches the directories under ~/.ssh
  // and does not follow the tree. .git is skipped, and the file name must be exactly "config".
  write("unreached/config", "Host far\n");
  write(".git/config", "Host hidden\n");
  write("Config", "Host wrong-case\n");
  const auto hosts = get_proxy_jump_hosts();
  std::vector<std::string> got;
  for (const auto& h : hosts) got.push_back(h.name + " " + fs::path(h.source_file).parent_path().filename().string());
  EXPECT_EQ(got, (Lines{"web .ssh", "db .ssh", "q q .ssh", "far unreached"}));
}

TEST(FindHostBlockLines, RangesLeaveTheNextEntrysCommentsOut) {
  struct Case { std::string_view name; std::vector<std::string_view> lines; std::string_view alias;
                std::optional<std::pair<std::size_t, std::size_t>> range; };
  // Comments at the end of a block are left out, as they may belong to the next entry, but a blank
  // line before them stays in. A comment followed by more of the block is part of it: with "#
  // team" at 2, Include at 3 and Port at 4 the range is {0, 5}, and only "# b's" at 5 is left out.
  const Case cases[] = {
      {"comment above next", {"Host a", "  User u", "# b's", "Host b"}, "a", {{0, 2}}},
      {"blank then comment", {"Host a", "", "# b's", "Host b"}, "a", {{0, 2}}},
      {"trailing comments", {"Host a", "  User u", "# end", "# end"}, "a", {{0, 2}}},
      {"an Include stays in its block", {"Host a", "Include x", "Host b"}, "a", {{0, 2}}},
      {"and the options after it", {"Host a", "", "# team", "Include x", "  Port 1", "# b's", "Host b"}, "a", {{0, 5}}},
      {"an Include ends the file", {"Host a", "  User u", "Include x", "# end"}, "a", {{0, 3}}},
      {"match ends", {"Host a", "  User u", "Match all", "  User m"}, "a", {{0, 2}}},
      {"wildcard only", {"Host web*"}, "web", std::nullopt},
      {"comment after alias", {"Host x # a", "Host a b"}, "a", {{1, 2}}},
      {"equals form", {"Host=a", "  User u"}, "a", {{0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_host_block_lines(c.lines, c.alias), c.range);
  }
}

TEST(BlockOptionValue, FirstLineEqualsOrBlankQuotesRemoved) {
  EXPECT_EQ(block_option_value("Host a\n  port=2222\n  Port 1\n", "port"), "2222");
  // The keyword is compared without regard to case, the commented-out User is passed over, and the
  // quotes and the trailing comment are removed.
  EXPECT_EQ(block_option_value("Host a\n  # User x\n  USER 'b c' # c\n", "user"), "b c");
  // The keyword must match as a whole word: "Users" is not "user".
  EXPECT_EQ(block_option_value("Host a\n  Users x\n", "user"), std::nullopt);
}

}  // namespace
}  // namespace bq::ssh_hosts
