// Folder renames, moves and deletes against Include lines that read the folder through a wildcard
// ("Include ~/.ssh/f*/config"): a move the pattern would no longer follow, or after which it would read
// another folder or another order, is refused in words with nothing changed; any other move leaves
// every alias resolving as before. Judged by ssh -G of every alias, the panel's tree, the integrity
// check and every file on disk.
#include <gtest/gtest.h>

#include <map>

#include "base/interface_language.hpp"
#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const std::vector<std::string> kAliases{"in1", "web1", "top"};

// The panel's aliases with the folder file each stands in, below ~/.ssh.
std::map<std::string, std::string> panel_hosts(const test::ScratchSshHome& home) {
  VisitedFiles visited;
  std::map<std::string, std::string> out;
  for (const auto& host : parse_ssh_config_file(home.ssh() / "config", home.ssh(), home.home(), visited)) {
    if (host.raw_block.empty()) continue;
    out[host.name] = fs::relative(host.source_file.value_or(""), home.ssh()).string();
  }
  return out;
}

// ~/.ssh/config holds `includes` then Host top; fr/config holds in1 (with a Host * block that sets
// what web1 lacks, so an order change shows) and web/config holds web1.
void write_tree(const test::ScratchSshHome& home, const std::string& includes) {
  home.write("config", includes + "\nHost top\n  HostName top.example\n");
  home.write("fr/config", "Host in1\n  HostName i1.example\nHost *\n  Port 2201\n");
  home.write("web/config", "Host web1\n  HostName w1.example\nHost *\n  Port 2202\n");
}

TEST(FolderIncludePatterns, AMoveThePatternWouldNotFollowIsRefusedInWords) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case {
    std::string name;
    std::string includes;
    std::optional<std::string> parent;  // below ~/.ssh; none for ~/.ssh/config
    std::string new_name;
    std::string words;      // the refusal holds these
    std::string web_first;  // lines at the top of web/config
  };
  const Case cases[] = {
      {"a star no longer reaching the folder", "Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n", std::nullopt, "gr",
       "\"Include ~/.ssh/f*/config\" of ~/.ssh/config reads ~/.ssh/fr/config through its pattern, but would no longer "
       "find it as ~/.ssh/gr/config"},
      {"a question mark no longer reaching it", "Include ~/.ssh/f?/config\nInclude ~/.ssh/web/config\n", std::nullopt, "gr",
       "\"Include ~/.ssh/f?/config\" of ~/.ssh/config reads ~/.ssh/fr/config"},
      {"a move below another folder", "Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n", "web/config", "fr",
       "would no longer find it as ~/.ssh/web/fr/config"},
      {"a pattern that starts to reach the folder", "Include ~/.ssh/fr/config\nInclude ~/.ssh/web/config\nInclude ~/.ssh/g*/config\n",
       std::nullopt, "gr", "\"Include ~/.ssh/g*/config\" of ~/.ssh/config would also read ~/.ssh/gr/config"},
      {"a relative pattern in another folder's file", "Include ~/.ssh/web/config\nInclude fr/config\n", std::nullopt, "wx",
       "\"Include w*/x.conf\" of ~/.ssh/web/config would also read ~/.ssh/wx/x.conf", "Include w*/x.conf\n"},
      {"a pattern whose order would change", "Include ~/.ssh/*/config\n", std::nullopt, "zz",
       "\"Include ~/.ssh/*/config\" of ~/.ssh/config reads ~/.ssh/fr/config through its pattern among other files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    write_tree(home, c.includes);
    home.write("web/config", c.web_first + slurp(home.ssh() / "web/config"));
    home.write("fr/x.conf", "Host x1\n  HostName x1.example\n");
    const auto before = oracle.options_of(kAliases);
    const auto panel_before = panel_hosts(home);
    const auto files_before = test::file_tree(home.home());

    const auto moved = rename_session_folder(
        {.folder_source_file = (home.ssh() / "fr/config").string(),
         .parent_source_file = c.parent ? std::optional((home.ssh() / *c.parent).string()) : std::nullopt,
         .new_name = c.new_name});
    ASSERT_FALSE(moved.has_value());
    EXPECT_NE(moved.error().find(c.words), std::string::npos) << moved.error();
    EXPECT_NE(moved.error().find("Nothing was changed"), std::string::npos) << moved.error();
    EXPECT_EQ(test::file_tree(home.home()), files_before);
    EXPECT_EQ(oracle.options_of(kAliases), before);
    EXPECT_EQ(panel_hosts(home), panel_before);
  }
}

TEST(FolderIncludePatterns, AMoveThePatternStillFollowsKeepsEveryAlias) {
  struct Case {
    std::string name;
    std::string includes;
    std::optional<std::string> parent;
    std::string new_name;
    std::string new_dir;
    std::string config_after;  // the Include lines afterwards
  };
  const Case cases[] = {
      {"a star that still matches", "Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n", std::nullopt, "fx", "fx",
       "Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n"},
      {"a pattern that keeps its order", "Include ~/.ssh/*/config\n", std::nullopt, "fs", "fs", "Include ~/.ssh/*/config\n"},
      {"a pattern below the folder, rewritten", "Include ~/.ssh/fr/*\nInclude ~/.ssh/web/config\n", std::nullopt, "fx", "fx",
       "Include ~/.ssh/fx/*\nInclude ~/.ssh/web/config\n"},
      {"a move no pattern reaches", "Include ~/.ssh/fr/config\nInclude ~/.ssh/web/config\nInclude ~/.ssh/g*/config\n", "web/config",
       "fr", "web/fr", "Include ~/.ssh/web/config\nInclude ~/.ssh/g*/config\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    write_tree(home, c.includes);
    const auto before = oracle.options_of(kAliases);
    ASSERT_EQ(before.at("in1").at("hostname"), std::vector<std::string>{"i1.example"});

    const auto moved = rename_session_folder(
        {.folder_source_file = (home.ssh() / "fr/config").string(),
         .parent_source_file = c.parent ? std::optional((home.ssh() / *c.parent).string()) : std::nullopt,
         .new_name = c.new_name});
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(oracle.options_of(kAliases), before);
    EXPECT_EQ(slurp(home.ssh() / "config"), c.config_after + "\nHost top\n  HostName top.example\n");
    EXPECT_EQ(panel_hosts(home).at("in1"), c.new_dir + "/config");
    EXPECT_FALSE(fs::exists(home.ssh() / "fr"));
    const auto integrity = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(integrity.has_value()) << integrity.error();
    for (const auto& candidate : *integrity) ADD_FAILURE() << candidate.id;
  }
}

// A delete takes the folder's hosts away and leaves a pattern that also reads other folders; one that
// reads only this folder's names goes with it.
TEST(FolderIncludePatterns, ADeleteTakesTheHostsAPatternReadFromTheFolder) {
  struct Case {
    std::string includes;
    std::string config_after;
  };
  const Case cases[] = {
      {"Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n", "Include ~/.ssh/f*/config\nInclude ~/.ssh/web/config\n"},
      {"Include ~/.ssh/*/config\n", "Include ~/.ssh/*/config\n"},
      {"Include ~/.ssh/fr/conf?g\nInclude ~/.ssh/web/config\n", "Include ~/.ssh/web/config\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.includes);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    write_tree(home, c.includes);
    // The folder's catch-all would set web1's Port above web's own one, so its delete would change
    // web1, which is refused; here the folder holds its own host's options only.
    home.write("fr/config", "Host in1\n  HostName i1.example\n  Port 2201\n");
    const auto before = oracle.options_of(kAliases);
    ASSERT_EQ(before.at("in1").at("hostname"), std::vector<std::string>{"i1.example"});

    const auto deleted = delete_session_folder({.folder_source_file = (home.ssh() / "fr/config").string(), .parent_source_file = {}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_FALSE(fs::exists(home.ssh() / "fr"));
    EXPECT_EQ(slurp(home.ssh() / "config"), c.config_after + "\nHost top\n  HostName top.example\n");
    EXPECT_EQ(oracle.run({"-G", "in1"}).value("hostname"), "in1");
    EXPECT_EQ(oracle.run({"-G", "web1"}).value("hostname"), "w1.example");
    EXPECT_EQ(oracle.run({"-G", "top"}).value("hostname"), "top.example");
    EXPECT_FALSE(panel_hosts(home).contains("in1"));
    EXPECT_NE(slurp(home.ssh() / "config-trash").find("Host in1\n  HostName i1.example\n"), std::string::npos);
    const auto integrity = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(integrity.has_value()) << integrity.error();
    for (const auto& candidate : *integrity) ADD_FAILURE() << candidate.id;
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
