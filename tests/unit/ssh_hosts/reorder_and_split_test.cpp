// Reordering segments and splitting aliases over scratch homes: accepted orders move whole
// segments, orders that would change what ssh reads are refused with the file left byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/interface_language.hpp"
#include "ssh_hosts/alias_split.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// The outer braces build the order item and the inner ones choose its kind: a host goes in by
// alias, a folder by the full path of its config file. The string comes by value, so it can be
// moved in.
SessionOrderItem host(std::string name) { return {SessionOrderHost{std::move(name)}}; }
SessionOrderItem folder(std::string file) { return {SessionOrderFolder{std::move(file)}}; }

// One order applied to one config text. The views refer to string literals, which outlive the
// table and every case in it.
struct ReorderCase {
  std::string_view name, before;
  std::vector<std::string> hosts;  // "dir/" names a folder's config below ~/.ssh
  // Because empty text stands for a refusal, an accepted order that leaves an empty file cannot be
  // written as a case.
  std::string_view after;           // empty: refused with `error`
  std::string_view error;
};

// Each case writes a config, turns its list of names into order items and compares the file
// afterwards. Order matters because ssh takes the first value it obtains for an option: with "Host
// a b" above "Host b c", moving c up would let the other block speak first for b, so that order is
// refused.
TEST(SessionReorder, AcceptedOrdersMoveSegmentsAndRefusedOnesWriteNothing) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  // In the first case the order d, a refills the two places those hosts held, first and fourth,
  // while b and c, which the order leaves out, stay second and third. "User g" stands above every
  // segment and keeps its place, "# A" travels with its host, and "Host d" gains the newline it
  // lacked at the end of the file. In the second case b and a name the same segment, which is
  // placed once.
  const ReorderCase cases[] = {
      {"D and A trade places", "User g\n# A\nHost a\n  User x\n\nHost b\nHost c\nHost d", {"d", "a"},
       "User g\nHost d\nHost b\nHost c\n# A\nHost a\n  User x\n\n", ""},
      {"two aliases name one segment", "Host a b\n\nHost c\n", {"c", "b", "a"}, "Host c\nHost a b\n\n", ""},
      {"folders among themselves", "Include f/config\nInclude g/config\nHost a\n", {"g/", "f/", "a"},
       "Include g/config\nInclude f/config\nHost a\n", ""},
      // ssh reads an Include inside a block only while the block applies: it moves with its block,
      // and keeps its place in it.
      {"Includes under Host * stay in their block", "Host a\nHost *\nInclude f/config\nInclude g/config\n",
       {"a", "g/", "f/"}, "", "Cannot reorder: Include f/config"},
      {"a host block moves with its Include and the lines after it",
       "Host a\n  User x\n\nInclude f/config\n  Port 1\n# b\nHost b\n", {"b", "a", "f/"},
       "# b\nHost b\nHost a\n  User x\n\nInclude f/config\n  Port 1\n", ""},
      {"a folder cannot leave the block its Include stands in", "Host a\n  Include f/config\nHost b\n",
       {"f/", "b", "a"}, "", "Cannot reorder: Include f/config"},
      // The panel lists such a folder after its block's hosts; only with them may it move.
      {"a folder whose Include stands in a block, moved below the next host",
       "Host a\n  HostName bb.example\n  Include f/config\nHost b\n", {"a", "b", "f/"}, "",
       "Cannot reorder: Include f/config"},
      {"a block with its folder, moved below the next host", "Host a\n  Include f/config\nHost b\n", {"b", "a", "f/"},
       "Host b\nHost a\n  Include f/config\n", ""},
      {"the folder parted from its block by another host", "Host a c\n  Include f/config\nHost b\n", {"a", "b", "c", "f/"},
       "", "Cannot reorder: Include f/config"},
      {"both aliases of the block, then its folder", "Host a c\n  Include f/config\nHost b\n", {"b", "a", "c", "f/"},
       "Host b\nHost a c\n  Include f/config\n", ""},
      {"an alias of the block below its folder", "Host a c\n  Include f/config\nHost b\n", {"b", "a", "f/", "c"}, "",
       "Cannot reorder: Include f/config"},
      {"two folders of one Include line parted", "Include f/config g/config\nHost a\n", {"f/", "a", "g/"}, "",
       "Cannot reorder: Include f/config g/config"},
      {"two folders of one Include line swapped", "Include f/config g/config\nHost a\n", {"g/", "f/", "a"}, "",
       "Cannot reorder: Include f/config g/config"},
      {"past Host *", "Host a\nHost *\n  User d\nHost c\n", {"c", "a"}, "", "Cannot reorder: Host *"},
      {"past a Match block", "Host a\nMatch user x\n  Port 1\nHost c\n", {"c", "a"}, "", "Cannot reorder: Match user x"},
      {"a shared alias", "Host a b\nHost b c\n", {"c", "a"}, "", "Cannot reorder: Host a b"},
      {"a wildcard", "Host web?\n  Port 1\nHost web1\n", {"web1", "web?"}, "", "Cannot reorder: Host web?"},
      {"an Include under a Host", "Include f/config\nHost a\n", {"a", "f/"}, "", "Cannot reorder: Host a"},
      {"folders whose hosts meet", "Host *\nInclude f/config\nInclude h/config\n", {"h/", "f/"}, "",
       "Cannot reorder: Include f/config"},
      // The refusal names the item and why nothing of the file places it.
      {"an unknown host", "Host a\n", {"zz"}, "",
       "Could not resolve a session item in config: no Host line of ~/.ssh/config lists the host \"zz\", so the new "
       "order cannot place it. Nothing was changed. Reload the panel and try again"},
      {"a folder no Include line reads", "Host a\n", {"g/", "a"}, "",
       "Could not resolve a session item in config: no Include line of ~/.ssh/config reads the folder file "
       "~/.ssh/g/config, so the new order cannot place it. Nothing was changed. Reload the panel and try again"},
      // A folder that a pattern reads is named by the config it does not have.
      {"hosts below a pattern folder", "Include p/*\nHost a\nHost b\n", {"p/", "b", "a"},
       "Include p/*\nHost b\nHost a\n", ""},
      {"a pattern over nested folders", "Include q/*/hosts\n\nHost a\nHost b\n", {"q/", "b", "a"},
       "Include q/*/hosts\n\nHost b\nHost a\n", ""},
      {"a pattern folder under a host", "Include p/*\nHost a\n", {"a", "p/"}, "", "Cannot reorder: Host a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the check for a missing config.bak below cannot meet a file left
    // by an earlier case.
    const test::ScratchSshHome home;
    const auto config = home.write("config", c.before);
    // The folders f and g share no host, so their Include lines may trade places above the blocks.
    // In h the pattern x* also matches xf from f.
    home.write("f/config", "Host xf\n");
    home.write("g/config", "Host g1\n");
    home.write("h/config", "Host x*\n  User h\n");
    home.write("p/10-a", "Host pa\n");
    home.write("q/x/hosts", "Host qx\n");
    ReorderSessionItemsInput input;
    // A trailing slash marks a folder, so "f/" becomes the path of f/config below the scratch ssh
    // directory. "p/" becomes p/config in the same way, though no such file exists, and the order
    // is still expected to place it.
    for (const auto& h : c.hosts) input.items.push_back(h.ends_with('/') ? folder((home.ssh() / h / "config").string()) : host(h));
    const auto result = reorder_session_items(input);
    if (c.after.empty()) {
      // ASSERT leaves the whole test here, before error() is asked of a result that holds a value;
      // later cases then do not run.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(slurp(config), c.before);
      // A refusal must come before any backup is made, so not even a copy may appear beside the
      // config.
      EXPECT_FALSE(fs::exists(home.ssh() / "config.bak"));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(slurp(config), c.after);
    }
  }
}

// Two calls with the same empty order separate reading from writing: with a config present the
// call succeeds and leaves no backup, and once the config is removed it fails, which shows that
// the file is read even when there is nothing to move.
TEST(SessionReorder, AnEmptyOrderReadsButWritesNothing) {
  const test::ScratchSshHome home;
  home.write("config", "Host a\n");
  EXPECT_TRUE(reorder_session_items({}).has_value());
  EXPECT_FALSE(fs::exists(home.ssh() / "config.bak"));
  fs::remove(home.ssh() / "config");
  const auto missing = reorder_session_items({});
  ASSERT_FALSE(missing.has_value());
  // Only the start of the message is compared; the full text is printed if the check fails.
  EXPECT_TRUE(missing.error().starts_with("Failed to read config: ")) << missing.error();
}

// `host_line` is handed to the split as it stands, outer blanks included. An empty `after` means
// that `error` is expected and that the file keeps the text of `before`.
struct SplitCase {
  std::string_view name, before, host_line, after, error;
};

// The block is found by its Host line, and each alias then gets a block of its own with a copy of
// the body, a blank line between them. In the first case "host a b c" becomes three blocks, each
// with User u and Port 2, and the keyword is written as an unindented "Host".
TEST(AliasSplit, OneBlockPerAliasOrTheFileUnchanged) {
  // The whole line is matched, not one alias: "  Host a c " picks the second of two blocks that
  // both list a, and only the blanks around it are ignored. For the same reason "Host a" does not
  // find "Host a b".
  const SplitCase cases[] = {
      {"three aliases, indented, lower case", "# Prod\n  host a b c\n  User u\n  Port 2\n", "  host a b c",
       "# Prod\nHost a\n  User u\n  Port 2\n\nHost b\n  User u\n  Port 2\n\nHost c\n  User u\n  Port 2\n", ""},
      {"the comment stays on the first line", "Host a \"b c\" # old\n  User u", "Host a \"b c\" # old",
       "Host a # old\n  User u\n\nHost \"b c\"\n  User u\n", ""},
      {"the next entry's comment is not copied", "Host a b\n  User u\n\n# Db\nHost d\n", "Host a b",
       "Host a\n  User u\n\nHost b\n  User u\n\n# Db\nHost d\n", ""},
      {"the exact line picks the block", "Host a b\n  User 1\nHost a c\n  User 2\n", "  Host a c ",
       "Host a b\n  User 1\nHost a\n  User 2\n\nHost c\n  User 2\n", ""},
      {"a wildcard alias gets its block", "Host a *\n  User u\n", "Host a *", "Host a\n  User u\n\nHost *\n  User u\n", ""},
      {"a negated pattern", "Host a b !c\n  User u\n", "Host a b !c", "", "Cannot split a Host line with a negated (!) pattern"},
      {"one alias", "Host a\n  User u\n", "Host a", "", "This host has no linked aliases to split"},
      {"no second word", "Host a b\n", "Host", "", "Invalid host line"},
      {"a line not there", "Host a b\n", "Host a", "", "Host 'a' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful split leaves a config.bak, so the cases must not share a home.
    const test::ScratchSshHome home;
    const auto config = home.write("config", c.before);
    const auto result = split_ssh_host_alias(c.host_line, std::nullopt);
    if (c.after.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(slurp(config), c.before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(slurp(config), c.after);
      // The backup holds the text from before the split, so it has to be taken before the new text
      // is written.
      EXPECT_EQ(slurp(home.ssh() / "config.bak"), c.before);
    }
  }
  // No config is written in this home. The Host line itself is valid and has two aliases, so the
  // failure comes from the backup step and not from the checks on the line.
  const test::ScratchSshHome empty;
  const auto missing = split_ssh_host_alias("Host a b", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Backup failed: ")) << missing.error();
  // The failed call must not leave a new config behind.
  EXPECT_FALSE(fs::exists(empty.ssh() / "config"));
}

}  // namespace
}  // namespace bq::ssh_hosts
