// Edits of the session panel judged by `ssh -G` of every alias: an edit that would make ssh resolve a
// host it does not name otherwise, keep an earlier value in place of the one it sets, or lose a host
// to a file no config includes, is refused in words naming the alias and the deciding line, with
// every file of the home byte for byte as it was; ssh itself shows, on the texts the edit would have
// written, that the refusal is right. Plain edits, moves and reorders that change nothing ssh
// resolves beyond what they ask go through.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/interface_language.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // below ~/.ssh: path -> text
using Resolved = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
using Edit = std::function<std::expected<void, std::string>(const fs::path& ssh)>;

// ssh's value of one keyword for one alias on the given files, in a home of their own.
std::string ssh_g(const Files& files, const std::string& alias, const std::string& keyword) {
  // The home is new for each call and filled only with the given files, so the answer depends on
  // nothing but these texts. No function of the panel takes part, which makes it an independent
  // witness for `was` and `would`.
  const test::ScratchSshHome home;
  for (const auto& [path, text] : files) home.write(path, text);
  return test::SshGOracle(home.home(), "ann", home.ssh() / "config").run({"-G", alias}).value(keyword);
}

// One edit the panel must refuse. `files` is the state before it and `would_write` the state it
// would have left; ssh is asked on both, apart from the home in which the edit is tried.
struct Refusal {
  std::string_view name;
  Files files;
  Edit edit;
  // Each entry is a piece that must occur somewhere in the message, so the rest of the wording may
  // change freely.
  std::vector<std::string> words;  // the refusal names these
  // ssh on what the edit would have written: this alias's keyword changes from `was` to `would`.
  Files would_write;
  // Two kinds of case share these fields. If `was` and `would` differ, the edit would change what
  // ssh resolves; if they are equal, the value the user sets would never be used.
  std::string alias, keyword, was, would;
  // Before a rename the new name does not lead to the block, so `was` has to be asked under the
  // old one. Empty means that the alias stays the same.
  std::string renamed_from = {};  // the alias's name before the edit, when it renames it
};

const Files kWeb = {
    {"config", "Include ~/.ssh/web/config\nServerAliveInterval 60\n\nHost alpha\n  HostName alpha.example\n"
               "  ServerAliveInterval 5\n"},
    {"web/config", "Host w1\n  HostName w1.example\n  ServerAliveInterval 5\n"},
};

// Takes the map by value, so kWeb stays as it is and calls can be nested to replace several files.
// An existing path is overwritten, a new one added.
Files with(Files files, const std::string& path, const std::string& text) {
  files[path] = text;
  return files;
}

// Each case is first proved with ssh alone on the texts before and after, then tried through the
// panel, which must refuse and touch nothing.
TEST(EditResolutionCheck, EditsThatChangeWhatSshResolvesAreRefusedInWords) {
  // The expected words are English, so the messages have to be made in that language while this
  // test runs.
  const base::ScopedLanguage english(base::Language::English);
  const Refusal cases[] = {
      {"w1 moved out of web lands below an option outside any Host block", kWeb,
       [](const fs::path& ssh) {
         return update_ssh_host({.raw_block = "Host w1\n  HostName w1.example\n  ServerAliveInterval 5",
                                 .source_file = (ssh / "config").string(), .original_host_line = "Host w1",
                                 .original_source_file = (ssh / "web/config").string()});
       },
       {"w1", "\"ServerAliveInterval 60\"", "~/.ssh/config line 2"},
       with(with(kWeb, "web/config", ""), "config",
            "Include ~/.ssh/web/config\nServerAliveInterval 60\n\nHost alpha\n  HostName alpha.example\n"
            "  ServerAliveInterval 5\n\nHost w1\n  HostName w1.example\n  ServerAliveInterval 5\n"),
       "w1", "serveraliveinterval", "5", "60"},
      {"alpha moved into web escapes the option above it", kWeb,
       [](const fs::path& ssh) {
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example\n  ServerAliveInterval 5",
                                 .source_file = (ssh / "web/config").string(), .original_host_line = "Host alpha",
                                 .original_source_file = (ssh / "config").string()});
       },
       {"alpha", "\"ServerAliveInterval 5\"", "~/.ssh/web/config line", "read through the Include at ~/.ssh/config line 1"},
       with(with(kWeb, "config", "Include ~/.ssh/web/config\nServerAliveInterval 60\n"), "web/config",
            "Host w1\n  HostName w1.example\n  ServerAliveInterval 5\n\nHost alpha\n  HostName alpha.example\n"
            "  ServerAliveInterval 5\n"),
       "alpha", "serveraliveinterval", "60", "5"},
      {"folder b dragged above folder a, the option between their Includes",
       {{"config", "Include ~/.ssh/a/config\nServerAliveInterval 60\nInclude ~/.ssh/b/config\n\nHost top\n  HostName top.example\n"},
        {"a/config", "Host a1\n  HostName a1.example\n"},
        {"b/config", "Host b1\n  HostName b1.example\n  ServerAliveInterval 5\n"}},
       [](const fs::path& ssh) {
         // At present b1 is read below the option and gets 60. With b first, both Includes would
         // stand above the option, and the 5 in b/config would be read before it.
         return reorder_session_items({.items = {{SessionOrderFolder{(ssh / "b/config").string()}},
                                                 {SessionOrderFolder{(ssh / "a/config").string()}}}});
       },
       {"b1", "\"ServerAliveInterval 5\"", "~/.ssh/b/config line 3"},
       {{"config", "Include ~/.ssh/b/config\nInclude ~/.ssh/a/config\nServerAliveInterval 60\n\nHost top\n  HostName top.example\n"},
        {"a/config", "Host a1\n  HostName a1.example\n"},
        {"b/config", "Host b1\n  HostName b1.example\n  ServerAliveInterval 5\n"}},
       "b1", "serveraliveinterval", "60", "5"},
      {"User set on alpha below a Host * that sets it first",
       {{"config", "Host gw\n  HostName gw.example\n\nHost *\n  User infrauser\n  ServerAliveInterval 30\n\n"
                   "Host alpha\n  HostName alpha.example\n"}},
       [](const fs::path&) {
         // ssh's answer is infrauser before and after, so no host would change. The refusal is
         // there because the user would set a User that ssh never uses; the message names the
         // block that decides and the value that stays.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example\n  User first",
                                 .original_host_line = "Host alpha"});
       },
       {"\"Host *\" at ~/.ssh/config line 4 sets User first; ssh would keep infrauser for alpha"},
       {{"config", "Host gw\n  HostName gw.example\n\nHost *\n  User infrauser\n  ServerAliveInterval 30\n\n"
                   "Host alpha\n  HostName alpha.example\n  User first\n"}},
       "alpha", "user", "infrauser", "infrauser"},
      {"ServerAliveInterval set on alpha below a Host * that sets it first",
       {{"config", "Host *\n  User infrauser\n  ServerAliveInterval 30\n\nHost alpha\n  HostName alpha.example\n"}},
       [](const fs::path&) {
         // The same rule for an option with a number, with the deciding block on the first line of
         // the file.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example\n  ServerAliveInterval 7",
                                 .original_host_line = "Host alpha"});
       },
       {"\"Host *\" at ~/.ssh/config line 1 sets ServerAliveInterval first; ssh would keep 30 for alpha"},
       {{"config", "Host *\n  User infrauser\n  ServerAliveInterval 30\n\nHost alpha\n  HostName alpha.example\n"
                   "  ServerAliveInterval 7\n"}},
       "alpha", "serveraliveinterval", "30", "30"},
      {"a host added below an option written before the first Host line",
       {{"config", "User globaluser\n\nHost alpha\n  HostName alpha.example\n"}},
       [](const fs::path&) { return add_ssh_host({.raw_block = "Host newbie\n  HostName n.example\n  User newuser"}); },
       {"\"User globaluser\" at ~/.ssh/config line 1 sets User first; ssh would keep globaluser for newbie"},
       {{"config", "User globaluser\n\nHost alpha\n  HostName alpha.example\n\nHost newbie\n  HostName n.example\n  User newuser\n"}},
       "newbie", "user", "globaluser", "globaluser"},
      {"a host added to a folder config that nothing includes",
       {{"config", "Host alpha\n  HostName alpha.example\n"}, {"lost/config", "Host l1\n"}},
       [](const fs::path& ssh) {
         // The folder's file exists and can be written, but nothing leads ssh to it. The new host
         // would have no HostName in ssh's eyes, which then falls back to the alias newbie.
         return add_ssh_host({.raw_block = "Host newbie\n  HostName n.example", .source_file = (ssh / "lost/config").string()});
       },
       {"ssh would not read newbie there", "no config ssh reads includes ~/.ssh/lost/config"},
       {{"config", "Host alpha\n  HostName alpha.example\n"}, {"lost/config", "Host l1\n\nHost newbie\n  HostName n.example\n"}},
       "newbie", "hostname", "newbie", "newbie"},
      {"a host moved into a folder that has no config file",
       {{"config", "Host alpha\n  HostName alpha.example\n"}, {"empty/keep", ""}},
       [](const fs::path& ssh) {
         // The file empty/keep makes the folder exist without a config. Moving the block would
         // take alpha out of the one file ssh reads, and its hostname would fall from
         // alpha.example to the bare alias.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example",
                                 .source_file = (ssh / "empty/config").string(), .original_host_line = "Host alpha",
                                 .original_source_file = (ssh / "config").string()});
       },
       {"ssh would not read alpha there", "~/.ssh/empty/config"},
       {{"config", ""}, {"empty/config", "Host alpha\n  HostName alpha.example\n"}},
       "alpha", "hostname", "alpha.example", "alpha"},
      {"a folder whose Host * sets User moved under a parent read for every host",
       {{"config", "Include ~/.ssh/web/config\n\nHost jump\n  HostName jump.example\n  Include ~/.ssh/infra/config\n\n"
                   "Host alpha\n  HostName alpha.example\n"},
        {"web/config", "Host w1\n  HostName w1.example\n"},
        {"infra/config", "Host *\n  User infrauser\n"}},
       [](const fs::path& ssh) {
         // The Include of infra stands inside Host jump, so its Host * reaches only jump.
         // web/config is read for every host, and from there the same Host * would give alpha the
         // user infrauser in place of the local user ann.
         return rename_session_folder({.folder_source_file = (ssh / "infra/config").string(),
                                       .parent_source_file = (ssh / "web/config").string(),
                                       .original_parent_source_file = (ssh / "config").string(),
                                       .new_name = "infra"});
       },
       {"ssh reads this folder only for Host jump"},
       {{"config", "Include ~/.ssh/web/config\n\nHost jump\n  HostName jump.example\n\nHost alpha\n  HostName alpha.example\n"},
        {"web/config", "Include ~/.ssh/web/infra/config\nHost w1\n  HostName w1.example\n"},
        {"web/infra/config", "Host *\n  User infrauser\n"}},
       "alpha", "user", "ann", "infrauser"},
      {"a folder read through a file included inside a block moved up to ~/.ssh/config",
       {{"config", "Host jump\n  HostName jump.example\n  Include ~/.ssh/web/config\n\nHost alpha\n  HostName alpha.example\n"},
        {"web/config", "Include ~/.ssh/web/infra/config\nHost w1\n  HostName w1.example\n"},
        {"web/infra/config", "Host *\n  User infrauser\n"}},
       [](const fs::path& ssh) {
         return rename_session_folder({.folder_source_file = (ssh / "web/infra/config").string(),
                                       .original_parent_source_file = (ssh / "web/config").string(),
                                       .new_name = "infra"});
       },
       {"\"User infrauser\" at ~/.ssh/infra/config line 2 (read through the Include at ~/.ssh/config line 1)"},
       {{"config", "Include ~/.ssh/infra/config\nHost jump\n  HostName jump.example\n  Include ~/.ssh/web/config\n\n"
                   "Host alpha\n  HostName alpha.example\n"},
        {"web/config", "Host w1\n  HostName w1.example\n"},
        {"infra/config", "Host *\n  User infrauser\n"}},
       "alpha", "user", "ann", "infrauser"},
      {"a rename that a Match block of the new name catches",
       {{"config", "Host alpha\n  HostName alpha.example\n\nMatch originalhost w*\n  User matched\n"}},
       [](const fs::path&) {
         return update_ssh_host({.raw_block = "Host walpha\n  HostName alpha.example", .original_host_line = "Host alpha"});
       },
       {"walpha", "\"User matched\"", "~/.ssh/config line 5"},
       {{"config", "Host walpha\n  HostName alpha.example\n\nMatch originalhost w*\n  User matched\n"}},
       "walpha", "user", "ann", "matched", "alpha"},
      {"a folder delete takes a Host * that another folder's host reads",
       {{"config", "Include ~/.ssh/fr/config\nInclude ~/.ssh/web/config\n"},
        {"fr/config", "Host in1\n  HostName i1.example\nHost *\n  Port 2201\n"},
        {"web/config", "Host web1\n  HostName w1.example\nHost *\n  Port 2202\n"}},
       [](const fs::path& ssh) { return delete_session_folder({.folder_source_file = (ssh / "fr/config").string()}); },
       {"web1", "\"Port 2202\"", "~/.ssh/web/config line 4", "in place of \"Port 2201\""},
       {{"config", "Include ~/.ssh/web/config\n"}, {"web/config", "Host web1\n  HostName w1.example\nHost *\n  Port 2202\n"}},
       "web1", "port", "2201", "2202"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ssh on what the edit would write: the refusal is about a real change, or a value ssh never uses.
    EXPECT_EQ(ssh_g(c.files, c.renamed_from.empty() ? c.alias : c.renamed_from, c.keyword), c.was);
    // If this fails, the expected refusal itself rests on a wrong idea of ssh, whatever the panel
    // does.
    EXPECT_EQ(ssh_g(c.would_write, c.alias, c.keyword), c.would);
    // A separate home for the panel, made after those of ssh_g are gone. Some of the edits name no
    // file at all, so they depend on which scratch home is in place.
    const test::ScratchSshHome home;
    for (const auto& [path, text] : c.files) home.write(path, text);
    // Covers the whole home and not only ~/.ssh, so a backup or a stray new folder would count as
    // a change too.
    const auto before = test::file_tree(home.home());
    const auto result = c.edit(home.ssh());
    // Stops the test here because reading error() needs a result that holds one.
    ASSERT_FALSE(result.has_value());
    for (const auto& word : c.words) EXPECT_NE(result.error().find(word), std::string::npos) << word << "\n" << result.error();
    EXPECT_EQ(test::file_tree(home.home()), before);
  }
}

// One edit that must go through. It has no expected text: what ssh resolves afterwards is the
// whole measure.
struct Control {
  std::string_view name;
  Files files;
  Edit edit;
  // Lists only what may differ after the edit. An empty map means that ssh must answer exactly as
  // before for every alias.
  std::map<std::string, std::map<std::string, std::string>> changed;  // alias -> keyword -> new value
};

// Guards against a check that refuses too much: each case comes close to a refused one but leaves
// the other hosts as they were.
TEST(EditResolutionCheck, EditsThatChangeOnlyWhatTheyAskGoThrough) {
  const Control cases[] = {
      {"a plain edit of two fields",
       {{"config", "Include ~/.ssh/web/config\n\nHost alpha\n  HostName alpha.example\n  User au\n\nHost *\n  Port 2022\n"},
        {"web/config", "Host w1\n  HostName w1.example\n"}},
       [](const fs::path&) {
         // The catch-all stands below alpha, so alpha's new values are read first and take effect,
         // while Port 2022 still comes from Host *. Compare the refused cases, where the catch-all
         // stands above.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha2.example\n  User bu\n  ServerAliveInterval 9",
                                 .original_host_line = "Host alpha"});
       },
       {{"alpha", {{"hostname", "alpha2.example"}, {"user", "bu"}, {"serveraliveinterval", "9"}}}}},
      {"a move between folders with no option outside a Host block",
       {{"config", "Include ~/.ssh/a/config\nInclude ~/.ssh/b/config\n\nHost top\n  HostName top.example\n"},
        {"a/config", "Host a1\n  HostName a1.example\n  ServerAliveInterval 5\n"},
        {"b/config", "Host b1\n  HostName b1.example\n"}},
       [](const fs::path& ssh) {
         // Both folders are included one after the other with no option between or around them, so
         // a1 gets the same values from either file.
         return update_ssh_host({.raw_block = "Host a1\n  HostName a1.example\n  ServerAliveInterval 5",
                                 .source_file = (ssh / "b/config").string(), .original_host_line = "Host a1",
                                 .original_source_file = (ssh / "a/config").string()});
       },
       {}},
      {"a reorder that changes nothing ssh resolves",
       {{"config", "Include ~/.ssh/a/config\nInclude ~/.ssh/b/config\n\nHost top\n  HostName top.example\n"},
        {"a/config", "Host a1\n  HostName a1.example\n"},
        {"b/config", "Host b1\n  HostName b1.example\n"}},
       [](const fs::path& ssh) {
         // The same swap as in the refused case, but without an option between the two Includes,
         // and with no Host block in one folder that catches a host of the other.
         return reorder_session_items({.items = {{SessionOrderFolder{(ssh / "b/config").string()}},
                                                 {SessionOrderFolder{(ssh / "a/config").string()}}}});
       },
       {}},
      {"a folder rename whose key paths follow it",
       {{"config", "Include ~/.ssh/web/config\n\nHost top\n  HostName top.example\n"},
        {"web/config", "Host w1\n  HostName w1.example\n  IdentityFile ~/.ssh/web/id_w1\n"},
        {"web/id_w1", "key\n"}},
       [](const fs::path& ssh) {
         // The key file lies inside the folder, so its path changes with the name. The
         // IdentityFile line has to follow, or w1 would point to a key that is no longer there.
         return rename_session_folder({.folder_source_file = (ssh / "web/config").string(), .new_name = "www"});
       },
       {{"w1", {{"identityfile", "~/.ssh/www/id_w1"}}}}},
      {"a cleared User takes both of its lines; the catch-all below then decides",
       {{"config", "Host alpha\n  HostName alpha.example\n  User first\n  User second\n\nHost *\n  User infrauser\n"}},
       [](const fs::path&) {
         // The block comes back without a User, and both old lines must go: ssh uses the first, so
         // taking away only that one would bring User second into force and not the infrauser of
         // the catch-all.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example", .original_host_line = "Host alpha"});
       },
       {{"alpha", {{"user", "infrauser"}}}}},
      {"an edit where a Match exec line leaves every alias to ssh",
       {{"config", "Match exec \"test -e /nonexistent\"\n  User m\n\nHost *\n  User star\n\nHost alpha\n  HostName alpha.example\n"}},
       [](const fs::path&) {
         // Whether this Match applies depends on running its command, which the text of the config
         // cannot tell. The edit changes only HostName, which no line above alpha sets, and must
         // not be refused for the uncertainty.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha2.example", .original_host_line = "Host alpha"});
       },
       {{"alpha", {{"hostname", "alpha2.example"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    for (const auto& [path, text] : c.files) home.write(path, text);
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    // Collected before the edit and used for both comparisons. This works because none of these
    // edits renames an alias.
    std::vector<std::string> aliases;
    for (const auto& h : get_ssh_hosts()) {
      if (!h.name.empty()) aliases.push_back(h.name);
    }
    // A name no Host line mentions by itself. It resolves through catch-all blocks and options
    // outside blocks, so it shows a change that the listed hosts might hide.
    aliases.push_back("stranger");
    // Starts as ssh's full answers before the edit; the loop below then writes the wanted changes
    // over it.
    auto expected = oracle.options_of(aliases);
    const auto result = c.edit(home.ssh());
    ASSERT_TRUE(result.has_value()) << result.error();
    for (const auto& [alias, values] : c.changed) {
      for (const auto& [keyword, value] : values) {
        // The new value replaces the whole list, so a second value left over for the same keyword
        // fails the comparison. For the cleared User the entry becomes just infrauser.
        expected[alias][keyword] = {value};
      }
    }
    // One comparison proves both halves: the changes asked for are there, and nothing else moved
    // for any alias.
    EXPECT_EQ(oracle.options_of(aliases), expected);
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
