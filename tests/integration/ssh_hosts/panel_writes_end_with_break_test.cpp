// Every write of the session panel leaves its files ending with a line break, also files the user
// left without one, so that a host a script appends with ">>" starts a line of its own. Judged by
// OpenSSH's own reading (`ssh -G`): after the append, the appended host resolves to its HostName and
// every alias resolves as it did before the append.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <map>

#include "ssh_hosts/alias_split.hpp"
#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/config_repairs.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using Result = std::expected<void, std::string>;

// The files ssh reads for the tree, by canonical path, with their bytes.
std::map<fs::path, std::string> read_files(const fs::path& home) {
  // The parsed entries are dropped: the call is made for `visited`, which it fills with the files
  // it reaches from the root config.
  VisitedFiles visited;
  (void)parse_ssh_config_file(home / ".ssh" / "config", home / ".ssh", home, visited);
  std::map<fs::path, std::string> out;
  for (const auto& file : visited) out[file] = slurp(file);
  return out;
}

// Every file below ~/.ssh, by canonical path, with its bytes.
std::map<fs::path, std::string> all_files(const fs::path& home) {
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(home / ".ssh")) {
    // Keys are canonical as in read_files, because the test looks up the paths of one map in the
    // other.
    if (entry.is_regular_file()) out[fs::canonical(entry.path())] = slurp(entry.path());
  }
  return out;
}

struct PanelWrite {
  std::string_view name;
  // Gets the case's own home and returns the error text when the write fails.
  std::function<Result(const test::ScratchSshHome&)> run;
};

Result repair_all(const test::ScratchSshHome& home) {
  const auto candidates = inspect_ssh_config_integrity(home.home());
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<std::string> ids;
  for (const auto& c : *candidates) ids.push_back(c.id);
  // The set-up plants exactly two: the Include of gone.conf, which is never created, and
  // orphan/config, which no Include names. Any other count fails the case before a repair is
  // applied.
  if (ids.size() != 2) return std::unexpected(fmt::format("expected two repairs, found {}", ids.size()));
  return apply_ssh_config_repairs(home.home(), ids, nullptr);
}

TEST(PanelWrites, EveryWrittenFileEndsWithALineBreakThatAnAppendedHostNeeds) {
  // Takes the home as an argument because the table is built once, before any case has made its
  // home.
  const auto work = [](const test::ScratchSshHome& h) { return (h.ssh() / "work/config").string(); };
  const PanelWrite writes[] = {
      {"add", [](auto&) {
         return add_ssh_host({.raw_block = "Host added\n  HostName added.example\n  IdentityFile ~/.ssh/id_added"});
       }},
      {"edit in place", [](auto&) {
         return update_ssh_host({.raw_block = "Host beta gamma\n  HostName beta2.example\n  User bu",
                                 .original_host_line = "Host beta gamma"});
       }},
      {"delete the last block", [](auto&) { return delete_ssh_host({.name = "beta"}); }},
      {"move to another file", [&](auto& h) {
         // Touches two files: the block leaves the root config and joins work/config, whose last
         // line has no break of its own.
         return update_ssh_host({.raw_block = "Host alpha\n  HostName alpha.example", .source_file = work(h),
                                 .original_host_line = "Host alpha",
                                 .original_source_file = (h.ssh() / "config").string()});
       }},
      {"folder add", [](auto&) { return add_session_folder({.folder_name = "ops"}); }},
      {"folder delete", [&](auto& h) { return delete_session_folder({.folder_source_file = work(h)}); }},
      {"reorder", [](auto&) {
         // Puts the root's last block first. Its final line, "  User bu", has no break, so
         // whatever follows it would run into the user name unless the write adds one.
         return reorder_session_items({.items = {{SessionOrderHost{"beta"}}, {SessionOrderHost{"alpha"}}}});
       }},
      {"split", [](auto&) { return split_ssh_host_alias("Host beta gamma", std::nullopt); }},
      {"folder rename, its key going along", [&](auto& h) {
         return rename_session_folder({.folder_source_file = work(h), .new_name = "team"});
       }},
      {"key move", [](auto& h) -> Result {
         // Only success or the error text counts here, so the value of a successful move is
         // dropped.
         const auto moved = move_identity_files(
             {.raw_block = "Host alpha\n  IdentityFile ~/.ssh/id_alpha",
              .confirms = {{(h.ssh() / "id_alpha").string(), (h.ssh() / "work/id_alpha").string(), true}}});
         if (!moved) return std::unexpected(moved.error());
         return {};
       }},
      {"repairs", repair_all},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    // The user's files end without a line break; "gone.conf" and orphan/config are for the repairs.
    home.write("config",
               "Include ~/.ssh/work/config gone.conf\n\n# Alpha\nHost alpha\n  HostName alpha.example\n"
               "  IdentityFile ~/.ssh/id_alpha\n\nHost beta gamma\n  HostName beta.example\n  User bu");
    home.write("work/config", "Host w1\n  HostName w1.example\n  IdentityFile ~/.ssh/keys/wkey");
    home.write("orphan/config", "Host orphan\n  HostName orphan.example");
    for (const auto* key : {"id_alpha", "keys/wkey"}) {
      home.write(key, "PRIVATE");
      home.write(std::string(key) + ".pub", "PUBLIC");
    }
    // Taken over all files, not just those ssh reads: orphan/config is unread at this point, and
    // without its old bytes the repairs would seem to have written it.
    const auto before = all_files(home.home());
    const auto done = w.run(home);
    ASSERT_TRUE(done.has_value()) << done.error();

    // The files the write created or changed (the repairs make orphan/config read, unchanged).
    std::vector<fs::path> written;
    // Walks only what ssh reads after the write, so other files left on disk, such as backups, are
    // not held to the rule.
    for (const auto& [file, text] : read_files(home.home())) {
      const auto was = before.find(file);
      // A path with no earlier entry counts as written, which covers a config that is new or now
      // stands under another folder name.
      if (was != before.end() && was->second == text) continue;
      written.push_back(file);
      // An empty file passes, since an appended host starts its first line anyway.
      if (!text.empty()) EXPECT_TRUE(text.ends_with('\n')) << file << " ends without a line break:\n" << text;
    }
    // Without a written file the checks below would loop over nothing and pass.
    ASSERT_FALSE(written.empty()) << "the write changed no file";

    std::map<std::string, std::map<std::string, std::vector<std::string>>> resolved;
    for (const auto& host : get_ssh_hosts()) {
      if (host.name.empty()) continue;
      const auto g = oracle.run({host.name});
      ASSERT_TRUE(g.ok()) << host.name << ": " << g.errors;
      resolved[host.name] = g.options;
    }
    ASSERT_FALSE(resolved.empty());
    for (std::size_t i = 0; i < written.size(); ++i) {
      // No break is written first, as with a script's ">>". After an unbroken "  User bu" the text
      // would read "  User buHost appended0", leaving no Host line for the new alias. The
      // temporary stream closes at the end of the statement, so ssh sees the bytes.
      std::ofstream(written[i], std::ios::app) << fmt::format("Host appended{}\n  HostName appended{}.example\n", i, i);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
      const auto alias = fmt::format("appended{}", i);
      // An alias without a block resolves to itself, "appended0", so the ".example" ending proves
      // that its Host line was read.
      EXPECT_EQ(oracle.run({alias}).value("hostname"), alias + ".example") << "appended to " << written[i];
    }
    // Comparing all options also catches an append that altered the block before it, such as
    // beta's User.
    for (const auto& [alias, options] : resolved) EXPECT_EQ(oracle.run({alias}).options, options) << alias;
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
