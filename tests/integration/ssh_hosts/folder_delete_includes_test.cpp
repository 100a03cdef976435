// Deleting a folder that other Include lines read besides its own: every Include into it leaves
// with it and every host those read goes to the trash, or the delete is refused in words. Judged by
// ssh -G of every alias, the integrity check and every file on disk.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/interface_language.hpp"
#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const std::vector<std::string> kAliases{"k1", "ex", "ex2", "top", "web1", "wx"};
// The hosts the folder fk's files hold, so gone after a delete.
const std::vector<std::string> kFolderHosts{"k1", "ex", "ex2"};

std::map<std::string, test::SshGOutput> resolve_all(const test::SshGOracle& oracle) {
  std::map<std::string, test::SshGOutput> out;
  for (const auto& alias : kAliases) {
    out[alias] = oracle.run({"-G", alias});
    EXPECT_TRUE(out[alias].ok()) << alias << ": " << out[alias].errors;
  }
  return out;
}

TEST(FolderDeleteIncludes, EveryIncludeIntoTheFolderLeavesAndItsHostsGoToTheTrash) {
  struct Case {
    std::string name;
    std::string config;      // ~/.ssh/config; each file below also gets "Host top" or "Host web1"
    std::string web_config;  // ~/.ssh/web/config
    std::string config_after;
    std::string web_after;
    bool ex_for_every_host = true;  // else ssh reads the file only inside a host's block
  };
  const std::string top = "Host top\n  HostName top.example\n";
  const std::string web = "Host web1\n  HostName w1.example\n";
  const Case cases[] = {
      {"a second Include in the parent", "Include ~/.ssh/fk/config\nInclude ~/.ssh/fk/extra.conf\nInclude ~/.ssh/web/config\n\n" + top,
       web, "Include ~/.ssh/web/config\n\n" + top, web},
      {"the second Include in another folder's config", "Include ~/.ssh/fk/config\nInclude ~/.ssh/web/config\n\n" + top,
       "Include ~/.ssh/fk/extra.conf\n" + web, "Include ~/.ssh/web/config\n\n" + top, web},
      {"a relative word beside another, with a comment", "Include ~/.ssh/fk/config\nInclude web/config\n\n" + top,
       "Include  web/wx.conf fk/extra.conf  # shared\n" + web, "Include web/config\n\n" + top,
       "Include  web/wx.conf  # shared\n" + web},
      {"a pattern below the folder", "Include ~/.ssh/web/config\nInclude ~/.ssh/fk/config\n\tInclude \"~/.ssh/fk/*.conf\"\n\n" + top,
       web, "Include ~/.ssh/web/config\n\n" + top, web},
      {"an Include inside a host block", "Include ~/.ssh/fk/config\nInclude ~/.ssh/web/config\n\n" + top + "  Include ~/.ssh/fk/extra.conf\n",
       web, "Include ~/.ssh/web/config\n\n" + top, web, false},
      // A pattern that reads other folders' files too stays; it no longer finds the folder's.
      {"a pattern across folders", "Include ~/.ssh/fk/config\nInclude ~/.ssh/*/*.conf\nInclude ~/.ssh/web/config\n\n" + top, web,
       "Include ~/.ssh/*/*.conf\nInclude ~/.ssh/web/config\n\n" + top, web},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    home.write("config", c.config);
    home.write("web/config", c.web_config);
    home.write("web/wx.conf", "Host wx\n  HostName wx.example\n");
    home.write("fk/config", "Host k1\n  HostName k1.example\n");
    home.write("fk/extra.conf", "# Extra\nHost ex ex2\n  HostName ex.example\n  User exu\n");
    home.write("fk/id_k1", "KEY");
    const auto before = resolve_all(oracle);
    ASSERT_EQ(before.at("ex").value("hostname"), c.ex_for_every_host ? "ex.example" : "ex");
    const auto files_before = test::file_tree(home.home());

    const auto deleted = delete_session_folder({.folder_source_file = (home.ssh() / "fk/config").string(), .parent_source_file = {}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_FALSE(fs::exists(home.ssh() / "fk"));
    EXPECT_EQ(slurp(home.ssh() / "config"), c.config_after);
    EXPECT_EQ(slurp(home.ssh() / "web/config"), c.web_after);
    for (const auto& [alias, was] : resolve_all(oracle)) {
      SCOPED_TRACE(alias);
      if (std::find(kFolderHosts.begin(), kFolderHosts.end(), alias) != kFolderHosts.end()) {
        EXPECT_EQ(was.value("hostname"), alias);  // gone: ssh takes the alias as the host name
      } else {
        EXPECT_EQ(was.options, before.at(alias).options);
      }
    }
    // Each block once, as it stood, so the trash gives the hosts back as the panel showed them.
    const auto trash = slurp(home.ssh() / "config-trash");
    for (const auto* block : {"Host k1\n  HostName k1.example\n", "# Extra\nHost ex ex2\n  HostName ex.example\n  User exu\n"}) {
      const auto at = trash.find(block);
      EXPECT_NE(at, std::string::npos) << trash;
      EXPECT_EQ(trash.find(block, at + 1), std::string::npos) << trash;
    }
    const auto integrity = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(integrity.has_value()) << integrity.error();
    for (const auto& candidate : *integrity) ADD_FAILURE() << candidate.id;
    // Only the folder (now in ~/.ssh/.trash), the rewritten files, their backups and the trash changed.
    const auto files_after = test::file_tree(home.home(), true);
    for (const auto& [rel, bytes] : files_before) {
      if (rel.starts_with(".ssh/fk") || rel == ".ssh/config" || rel == ".ssh/web/config") continue;
      EXPECT_EQ(files_after.contains(rel) ? files_after.at(rel) : "<missing>", bytes) << rel;
    }
    bool kept_key = false;
    for (const auto& [rel, bytes] : files_after) kept_key = kept_key || (rel.starts_with(".ssh/.trash/fk-") && rel.ends_with("/id_k1"));
    EXPECT_TRUE(kept_key);
  }
}

TEST(FolderDeleteIncludes, AnIncludeIntoTheFolderFromAFileOutsideSshIsRefusedInWords) {
  const base::ScopedLanguage english(base::Language::English);
  const test::ScratchSshHome home;
  const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
  const auto other = home.home() / ".vmtool/ssh/config";
  fs::create_directories(other.parent_path());
  std::ofstream(other) << "Include ~/.ssh/fk/extra.conf\nHost wx\n  HostName wx.example\n";
  home.write("config", "Include ~/.ssh/fk/config\nInclude ~/.vmtool/ssh/config\n\nHost top\n  HostName top.example\n");
  home.write("fk/config", "Host k1\n  HostName k1.example\n");
  home.write("fk/extra.conf", "Host ex\n  HostName ex.example\n");
  const auto before = resolve_all(oracle);
  ASSERT_EQ(before.at("ex").value("hostname"), "ex.example");
  const auto files_before = test::file_tree(home.home());

  const auto deleted = delete_session_folder({.folder_source_file = (home.ssh() / "fk/config").string(), .parent_source_file = {}});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_NE(deleted.error().find("Include ~/.ssh/fk/extra.conf"), std::string::npos) << deleted.error();
  EXPECT_NE(deleted.error().find(other.string()), std::string::npos) << deleted.error();
  EXPECT_NE(deleted.error().find("nothing was changed"), std::string::npos) << deleted.error();
  EXPECT_EQ(test::file_tree(home.home()), files_before);
  const auto after = resolve_all(oracle);
  for (const auto& alias : kAliases) EXPECT_EQ(after.at(alias).options, before.at(alias).options) << alias;
}

// A config file that ssh does not read (a folder left without its Include) is no business of the
// delete, even when it is not UTF-8 text: it stays as it was and does not stop the delete.
TEST(FolderDeleteIncludes, ALatin1FileNoIncludeReadsDoesNotStopTheDelete) {
  const test::ScratchSshHome home;
  const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
  home.write("config", "Include ~/.ssh/fk/config\n\nHost top\n  HostName top.example\n");
  home.write("fk/config", "Host k1\n  HostName k1.example\n");
  const std::string latin1 = "# caf\xe9\nHost old\n  HostName old.example\n";
  home.write("old/config", latin1);
  const auto deleted = delete_session_folder({.folder_source_file = (home.ssh() / "fk/config").string(), .parent_source_file = {}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_FALSE(fs::exists(home.ssh() / "fk"));
  EXPECT_EQ(slurp(home.ssh() / "config"), "\nHost top\n  HostName top.example\n");
  EXPECT_EQ(slurp(home.ssh() / "old/config"), latin1);
  EXPECT_EQ(oracle.run({"-G", "k1"}).value("hostname"), "k1");
  EXPECT_EQ(oracle.run({"-G", "top"}).value("hostname"), "top.example");
}

}  // namespace
}  // namespace bq::ssh_hosts
