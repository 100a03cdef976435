// Which folders take new hosts, judged by OpenSSH's own reading (`ssh -G`): a folder whose Include
// stands where ssh reads it for every host ("Host *", "Match all") takes one, which then resolves
// to its own HostName; a folder ssh reads only inside a block for some hosts is refused, every file
// left byte for byte, and a host written there by hand is indeed not found under its own name.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "base/interface_language.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

struct Placement {
  std::string_view name;
  std::string_view opener;  // the line above "  Include team/config"
  bool takes_hosts;
  std::string_view line_named;  // refused: how the message names the opener
  std::string_view missed;      // refused: an alias that ssh does not find when it stands in team/config
};

TEST(HostScopedInclude, AFolderTakesHostsExactlyWhenSshReadsItForEveryHost) {
  const Placement cases[] = {
      {"Host *", "Host *", true, "", ""},
      {"Match all", "Match all", true, "", ""},
      {"Match all in capitals, with a comment", "  MATCH All # every host", true, "", ""},
      {"Host with * among other patterns", "Host web *", true, "", ""},
      {"Host web", "Host web", false, "Host web", "n1"},
      {"Match host web, with a comment", "Match host web # prod only", false, "Match host web", "n1"},
      {"Host * with a negation", "Host * !web", false, "Host * !web", "web"},
      {"Match on the user", "match user nobody", false, "match user nobody", "n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    const auto root_text = fmt::format("Host top\n  HostName top.example\n\n{}\n  Include team/config\n", c.opener);
    const auto root = home.write("config", root_text);
    const auto team = home.write("team/config", "Host t1\n  HostName t1.example\n");
    const auto added = add_ssh_host({.raw_block = "Host n1\n  HostName n1.example", .source_file = team.string()});
    EXPECT_EQ(slurp(root), root_text);
    if (c.takes_hosts) {
      ASSERT_TRUE(added.has_value()) << added.error();
      EXPECT_EQ(oracle.run({"n1"}).value("hostname"), "n1.example");
      EXPECT_EQ(oracle.run({"t1"}).value("hostname"), "t1.example");
      EXPECT_EQ(oracle.run({"top"}).value("hostname"), "top.example");
      EXPECT_TRUE(add_session_folder({.parent_source_file = team.string(), .folder_name = "sub"}).has_value());
      continue;
    }
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(slurp(team), "Host t1\n  HostName t1.example\n");
    EXPECT_FALSE(fs::exists(home.ssh() / "team/config.bak"));
    const auto folder = add_session_folder({.parent_source_file = team.string(), .folder_name = "sub"});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(slurp(team), "Host t1\n  HostName t1.example\n");
    EXPECT_FALSE(fs::exists(home.ssh() / "team/sub"));
    base::set_interface_language(base::Language::English);
    const auto message = add_ssh_host({.raw_block = "Host n1", .source_file = team.string()});
    base::set_interface_language(base::Language::Japanese);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), fmt::format("ssh reads ~/.ssh/team/config only for {}, because its Include line stands "
                                           "inside that block: hosts put there would not be found under their own "
                                           "names. Move the Include line above the first Host line first",
                                           c.line_named));
    // The refusal is sound: written there by hand, the host is not found under its own name.
    std::ofstream(team, std::ios::app) << fmt::format("Host {}\n  HostName by-hand.example\n", c.missed);
    EXPECT_NE(oracle.run({std::string(c.missed)}).value("hostname"), "by-hand.example");
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
