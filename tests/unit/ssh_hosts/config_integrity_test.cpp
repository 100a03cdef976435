// The integrity check and its repairs over scratch homes: which problems are candidates, and that
// a repair changes only the word or line it names.
#include <gtest/gtest.h>

#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/config_repairs.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

struct Tree {
  std::vector<std::pair<std::string, std::string>> files;  // path below ~/.ssh, text
};

// Candidate ids with "<ssh>" for the scratch ~/.ssh, and their descriptions.
std::vector<std::string> ids_of(const std::vector<SshConfigRepairCandidate>& candidates, const fs::path& ssh) {
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    auto id = c.id + " => " + c.repair_description;
    // The scratch path differs between runs, so each occurrence is replaced to allow fixed
    // expectations. The loop ends because "<ssh>" does not contain the path.
    for (auto at = id.find(ssh.string()); at != std::string::npos; at = id.find(ssh.string())) id.replace(at, ssh.string().size(), "<ssh>");
    out.push_back(id);
  }
  return out;
}

TEST(ConfigIntegrity, CandidateTables) {
  // An empty ids list means that the tree must be reported as sound.
  struct Case {
    std::string_view name;
    Tree tree;
    std::vector<std::string> ids;
  };
  // The suffix shared by the missing rows: ids_of joins id and description with " => ".
  const std::string del = " => 存在しないIncludeを削除";
  // An id names the kind, the file and, for a missing word, the word as written, quotes included.
  // A glob that matches nothing is no problem, while a plain missing path is. An orphan goes to
  // the nearest config above it: w/d/config to w/config, but x/y/config to the root, as x has
  // none. Without a root config nothing is reported. A backup counts when a pattern picks it up,
  // not when it is named outright like x.bak.
  const Case cases[] = {
      {"a missing plain Include", {{{"config", "Include gone/config # old\nHost a\n"}}}, {"missing|<ssh>/config|gone/config" + del}},
      {"an existing quoted path with a space", {{{"config", "Include \"my dir/config\"\n"}, {"my dir/config", "Host a\n"}}}, {}},
      {"an empty glob", {{{"config", "Include conf.d/*\n"}}}, {}},
      {"quoted missing words keep their quotes",
       {{{"config", "include=\"no where\" 'x y' ok/config\n"}, {"ok/config", ""}}},
       {"missing|<ssh>/config|\"no where\"" + del, "missing|<ssh>/config|'x y'" + del}},
      {"orphans at depth 1 and 2, the nearest parent config as target",
       {{{"config", "Host a\n"}, {"w/config", "Host w\n"}, {"w/d/config", "Host d\n"}, {"x/y/config", "Host y\n"}}},
       {"orphan|<ssh>/w/config => <ssh>/configへIncludeを追加", "orphan|<ssh>/w/d/config => <ssh>/w/configへIncludeを追加",
        "orphan|<ssh>/x/y/config => <ssh>/configへIncludeを追加"}},
      {"an orphan reached only from an orphan",
       {{{"config", ""}, {"w/config", "Include ~/.ssh/v/config\n"}, {"v/config", "Host v\n"}}},
       {"orphan|<ssh>/v/config => <ssh>/configへIncludeを追加", "orphan|<ssh>/w/config => <ssh>/configへIncludeを追加"}},
      {"a repository's config and the folder trash", {{{"config", ""}, {".git/config", "[core]\n"}, {".trash/w-1/config", "Host w\n"}}}, {}},
      {"a self-include and a cycle", {{{"config", "Include config\nInclude w/config\n"}, {"w/config", "Include ~/.ssh/config\n"}}}, {}},
      {"no ~/.ssh/config", {{{"w/config", "Host w\n"}}}, {}},
      {"backups that a pattern reads; one named outright is the user's choice",
       {{{"config", "Include conf.d/* x.bak\nHost a\n  Include ~/.ssh/h/*\n"},
         {"conf.d/10-work", "Host w\n"}, {"conf.d/10-work.bak", "Host w\n"}, {"conf.d/config-trash", ""},
         {"x.bak", ""}, {"h/one.bak", ""}}},
       {"backup|<ssh>/conf.d/10-work.bak => Includeが読まない~/.ssh/.backup/conf.d%2F10-work.bakへ移動",
        "backup|<ssh>/conf.d/config-trash => Includeが読まない~/.ssh/.backup/conf.d%2Fconfig-trashへ移動",
        "backup|<ssh>/h/one.bak => Includeが読まない~/.ssh/.backup/h%2Fone.bakへ移動"}},
      {"byte order marks in files ssh reads and in an orphan; one later in a file is no mark",
       {{{"config", "\xEF\xBB\xBFInclude w/config\n"}, {"w/config", "\xEF\xBB\xBFHost w\n"},
         {"v/config", "\xEF\xBB\xBFHost v\n"}, {"x.conf", "Host x # \xEF\xBB\xBF\n"}}},
       {"bom|<ssh>/config => 先頭のBOM(バイトオーダーマーク)を削除", "bom|<ssh>/v/config => 先頭のBOM(バイトオーダーマーク)を削除",
        "bom|<ssh>/w/config => 先頭のBOM(バイトオーダーマーク)を削除", "orphan|<ssh>/v/config => <ssh>/configへIncludeを追加"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    // Files are written in table order; write also has to make the folders in between.
    for (const auto& [path, text] : c.tree.files) home.write(path, text);
    const auto candidates = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(candidates.has_value()) << candidates.error();
    // The vectors are compared element by element, so the order of the candidates is checked too.
    EXPECT_EQ(ids_of(*candidates, home.ssh()), c.ids);
  }
}

TEST(ConfigIntegrity, AnUnreadableReachedFileFailsTheCheck) {
  const test::ScratchSshHome home;
  home.write("config", "Include bad/config\n");
  // 0xff cannot occur in UTF-8, so the file exists but does not count as readable text. Being
  // included by config, it fails the whole check instead of being skipped.
  const auto bad = home.write("bad/config", "Host \xff\n");
  const auto result = inspect_ssh_config_integrity(home.home());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed to read config " + bad.string() + ": ")) << result.error();
}

TEST(ConfigRepairs, RepairsChangeOnlyWhatTheyName) {
  const test::ScratchSshHome home;
  // The text is built to show collateral changes: a comment attached to the first Host, an
  // upper-case keyword, one missing and one good word on the same line, a trailing comment and no
  // final line break.
  const std::string root = "User g\n# Web\nHost web\n  User w\n\n  INCLUDE gone/config ok/config # kept\nHost b";
  home.write("config", root);
  home.write("ok/config", "");
  home.write("w/config", "Host w1\n");
  home.write("w/d/config", "Host d1\n");
  const auto candidates = inspect_ssh_config_integrity(home.home());
  ASSERT_TRUE(candidates.has_value());
  // The three are the missing gone/config, the orphan w/config (to be included from config) and
  // the orphan w/d/config (from w/config).
  ASSERT_EQ(candidates->size(), 3U);
  std::vector<std::string> all;
  for (const auto& c : *candidates) all.push_back(c.id);
  // An id that matches no candidate is passed over and does not fail the run.
  all.push_back("unknown|id");
  ASSERT_TRUE(apply_ssh_config_repairs(home.home(), all).has_value());
  // The orphan's Include stands above the first Host line (and its comment); the missing word left
  // its line with indentation, keyword spelling, other word and comment kept; the last line, left
  // without a break, has one now.
  EXPECT_EQ(slurp(home.ssh() / "config"),
            "User g\nInclude ~/.ssh/w/config\n# Web\nHost web\n  User w\n\n  INCLUDE ok/config # kept\nHost b\n");
  // w/config is both an orphan and the target of another orphan's repair; it gains a line for
  // w/d/config while config gains one for w/config.
  EXPECT_EQ(slurp(home.ssh() / "w/config"), "Include ~/.ssh/w/d/config\nHost w1\n");
  // Both the missing word and the orphan change config; a second backup in between would have
  // stored a half-repaired text.
  EXPECT_EQ(slurp(home.ssh() / "config.bak"), root);  // from before the run, though repaired twice
  const auto after = inspect_ssh_config_integrity(home.home());
  ASSERT_TRUE(after.has_value());
  // Checking again proves that the repairs settle the problems and bring in no new ones.
  EXPECT_TRUE(after->empty());
}

// An orphan's parent that starts with a byte order mark: the Include goes above its first Host line
// all the same, and the mark's own repair makes ssh read the file again.
TEST(ConfigRepairs, AByteOrderMarkNeitherMisplacesTheIncludeNorGoesUnreported) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::vector<std::string> kinds;  // the candidates repaired, by kind
    std::string parent_after;
  };
  // Both rows expect the same Include line at the same place. With the orphan alone the mark stays
  // as the file's first bytes, ahead of the new line, because its removal was not asked for.
  const Case cases[] = {
      {"the orphan alone", {"orphan_config"}, bom + "Include ~/.ssh/w/d/config\nHost w1\n  User u\n"},
      {"the orphan and the mark", {"orphan_config", "config_bom"}, "Include ~/.ssh/w/d/config\nHost w1\n  User u\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    // The oracle asks the real ssh how it resolves a host, with ann as the local user name, so the
    // result is judged by ssh and not just by comparing text.
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    home.write("config", "Include ~/.ssh/w/config\nHost a\n");
    const auto parent = home.write("w/config", bom + "Host w1\n  User u\n");
    home.write("w/d/config", "Host d1\n  HostName d1.example\n");
    EXPECT_FALSE(oracle.run({"-G", "a"}).ok());  // ssh refuses the marked file
    const auto candidates = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(candidates.has_value()) << candidates.error();
    std::vector<std::string> ids;
    for (const auto& candidate : *candidates) {
      // Filtering by kind lets one tree serve both rows: the check offers both candidates and each
      // row picks the ones it repairs.
      if (std::find(c.kinds.begin(), c.kinds.end(), candidate.kind) != c.kinds.end()) ids.push_back(candidate.id);
    }
    // Each kind must occur exactly once here, or the row would repair more or less than it says.
    ASSERT_EQ(ids.size(), c.kinds.size());
    ASSERT_TRUE(apply_ssh_config_repairs(home.home(), ids).has_value());
    EXPECT_EQ(slurp(parent), c.parent_after);
    // With the mark still there ssh would refuse the file, so the questions below make sense for
    // the second row alone.
    if (c.parent_after.starts_with(bom)) continue;
    const auto d1 = oracle.run({"-G", "d1"});
    ASSERT_TRUE(d1.ok()) << d1.errors;
    // d1 is defined in w/d/config, so this answer shows that ssh follows config to w/config and on
    // to the new Include.
    EXPECT_EQ(d1.value("hostname"), "d1.example");
    EXPECT_EQ(d1.value("user"), "ann");  // the Include stands above w1's block, outside it
    // w1 keeps its own user: the Host d1 line in the included file does not take over the lines
    // after the Include.
    EXPECT_EQ(oracle.run({"-G", "w1"}).value("user"), "u");
    const auto after = inspect_ssh_config_integrity(home.home());
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->empty());
  }
}

TEST(ConfigRepairs, ABackupThatAPatternReadsMovesOutOfItsReach) {
  const test::ScratchSshHome home;
  home.write("config", "Include conf.d/*\n");
  home.write("conf.d/10-work", "Host w\n  HostName new\n");
  home.write("conf.d/10-work.bak", "Host w\n  HostName old\n");
  // The name the move would take first is already in use, which forces a numbered one.
  home.write(".backup/conf.d%2F10-work.bak", "an older copy\n");  // never overwritten
  const auto candidates = inspect_ssh_config_integrity(home.home());
  ASSERT_TRUE(candidates.has_value());
  ASSERT_EQ(candidates->size(), 1U);
  ASSERT_TRUE(apply_ssh_config_repairs(home.home(), {candidates->front().id}).has_value());
  EXPECT_FALSE(fs::exists(home.ssh() / "conf.d/10-work.bak"));
  EXPECT_EQ(slurp(home.ssh() / ".backup/conf.d%2F10-work.bak"), "an older copy\n");
  // The moved copy gets .1 added to the name, with its content unchanged.
  EXPECT_EQ(slurp(home.ssh() / ".backup/conf.d%2F10-work.bak.1"), "Host w\n  HostName old\n");
  // The pattern itself is left alone; moving the file is enough to take it out of reach.
  EXPECT_EQ(slurp(home.ssh() / "config"), "Include conf.d/*\n");
  const auto after = inspect_ssh_config_integrity(home.home());
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->empty());
}

TEST(ConfigRepairs, AFailedReadLeavesEveryFileAsItWas) {
  const test::ScratchSshHome home;
  home.write("config", "Include gone/config\n");
  home.write("w/config", "Host w\n");
  // No Include reaches v/config, so the check above the repairs still succeeds, unlike for a
  // reached file; the bad bytes matter once a repair has to edit it.
  home.write("v/config", "Host \xff\n");  // the target of v/x's repair is not UTF-8
  home.write("v/x/config", "Host x\n");
  const auto candidates = inspect_ssh_config_integrity(home.home());
  ASSERT_TRUE(candidates.has_value());
  std::vector<std::string> all;
  for (const auto& c : *candidates) all.push_back(c.id);
  // The list mixes repairs that could work, such as dropping gone/config, with one whose target
  // cannot be read.
  const auto result = apply_ssh_config_repairs(home.home(), all);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed to read config ")) << result.error();
  // The missing word is still there, so a failed read ends the run before the first write, and the
  // next check shows that not even a backup was made.
  EXPECT_EQ(slurp(home.ssh() / "config"), "Include gone/config\n");
  EXPECT_FALSE(fs::exists(home.ssh() / "config.bak"));
}

}  // namespace
}  // namespace bq::ssh_hosts
