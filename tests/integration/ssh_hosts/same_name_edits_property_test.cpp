// Random sequences of host edits over generated configs that are hard to edit by name: the same
// Host line twice, one alias in two blocks, a keyword repeated inside a block, and "Keyword=value"
// lines. Each edit names its block by the position the tree gave, as the panel does. Checked against
// OpenSSH's own reading (`ssh -G`) after each step: every alias that the edited block does not list
// resolves as before, no line outside the edited block is lost (a deleted block's lines are in the
// trash), and the tree shows each block's first HostName and User, the ones ssh uses. Seeded: a
// failure names the seed and the steps so far, which replay it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/host_form_edit.hpp"
#include "support/resolution_refusal.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using Lines = std::multiset<std::string>;

constexpr unsigned kSeeds = 6;
constexpr int kSteps = 8;
const std::vector<std::string> kAliases = {"box", "web", "deploy", "10.0.0.5", "db"};

Lines lines_of(std::string_view text) {
  Lines out;
  for (const auto line : collect_lines(text)) out.emplace(line);
  return out;
}

// True when every line of `part` is in `whole`, counting repeats.
bool within(const Lines& part, const Lines& whole) { return std::includes(whole.begin(), whole.end(), part.begin(), part.end()); }

class Generator {
public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // "Keyword value", "Keyword=value" or "Keyword = value", each value unique in the tree.
  std::string option(std::string_view keyword) {
    const auto value = keyword == "Port" ? fmt::format("{}", 2000 + next_++) : fmt::format("v{}", next_++);
    const std::string_view spellings[] = {" ", "=", " = "};
    return fmt::format("  {}{}{}", keyword, spellings[pick(3)], keyword == "HostName" ? value + ".example" : value);
  }

  std::string block() {
    std::string text = pick(3) == 0 ? fmt::format("# note {}\n", next_++) : "";
    text += pick(4) == 0 ? "Host=" : "Host ";
    text += kAliases[pick(kAliases.size())];
    if (pick(3) == 0) text += " " + kAliases[pick(kAliases.size())];
    text += "\n";
    const std::string_view keywords[] = {"HostName", "User", "Port", "IdentityFile"};
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
      const auto keyword = keywords[pick(4)];
      text += option(keyword) + "\n";
      if (pick(3) == 0) text += option(keyword) + "\n";  // the same keyword again: ssh keeps the first
    }
    return text + (pick(2) ? "\n" : "");
  }

  std::string config() {
    std::string text = "Include f/config\n\n";
    for (std::size_t i = 0, n = 4 + pick(3); i < n; ++i) text += block();
    return text;
  }

private:
  std::mt19937 rng_;
  int next_ = 0;
};

struct Snapshot {
  std::vector<SshHost> hosts;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> resolved;
  Lines lines;  // every line of both files
};

class Sequence {
public:
  explicit Sequence(unsigned seed) : gen_(seed) {
    home_.write("config", gen_.config());
    home_.write("f/config", gen_.block() + gen_.block());
  }

  Snapshot snapshot() const {
    Snapshot s;
    s.hosts = get_ssh_hosts();
    for (const auto& h : s.hosts) {
      if (h.name.empty() || s.resolved.contains(h.name)) continue;
      const auto g = oracle_.run({h.name});
      EXPECT_TRUE(g.ok()) << g.errors;
      s.resolved[h.name] = g.options;
    }
    for (const auto& file : {home_.ssh() / "config", home_.ssh() / "f/config"}) s.lines.merge(lines_of(slurp(file)));
    return s;
  }

  struct Step {
    std::set<std::string> edited;  // the aliases of the edited block
    Lines block;                   // its lines, which the edit may take away
    bool deleted = false;
    std::string shared_line;  // a deleted alias's Host line that holds other words, which stays edited
    std::string new_line;  // an update's new line, which must now be in its file
    fs::path file;
    bool refused = false;  // the edit would not be what ssh resolves; every file stays as it was
  };

  Step run_one(const Snapshot& before, std::string& log) {
    std::vector<const SshHost*> hosts;
    for (const auto& h : before.hosts) {
      if (!h.name.empty()) hosts.push_back(&h);
    }
    Step step;
    const auto& host = *hosts[gen_.pick(hosts.size())];
    const auto block_lines = collect_lines(host.raw_block);
    std::string host_line;
    for (const auto line : block_lines) {
      if (line_keyword(line) == "host" && host_line.empty()) host_line = line;
    }
    step.edited.insert(host.name);
    if (host.linked_aliases) step.edited.insert(host.linked_aliases->begin(), host.linked_aliases->end());
    step.block = lines_of(host.raw_block);
    step.block.emplace("");
    step.file = *host.source_file;
    const auto kind = gen_.pick(3);
    if (kind == 0) {
      log += fmt::format("delete {} at line {} of {}\n", host.name, host.position, step.file.string());
      step.deleted = true;
      // An alias that shares its Host line leaves only that line; the others stay as they resolved.
      if (test::shares_host_line(host_line, host.name)) {
        step.edited = {host.name};
        step.shared_line = host_line;
      }
      const auto r = delete_ssh_host({.name = host.name, .source_file = host.source_file, .position = host.position});
      EXPECT_TRUE(r.has_value()) << r.error();
      return step;
    }
    // The block with one line rewritten or one added, as the form would send it.
    std::vector<std::string> lines(block_lines.begin(), block_lines.end());
    step.new_line = gen_.option(gen_.pick(2) ? "User" : "HostName");
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return line_keyword(l) == line_keyword(step.new_line);
    });
    if (at != lines.end()) *at = step.new_line;
    else lines.insert(std::find(lines.begin(), lines.end(), host_line) + 1, step.new_line);
    const bool move = kind == 2;
    const auto target = move ? (step.file.filename() == "config" && step.file.parent_path().filename() == "f"
                                    ? home_.ssh() / "config"
                                    : home_.ssh() / "f/config")
                             : step.file;
    log += fmt::format("{} '{}' at line {} of {}{}: {}\n", move ? "move" : "update", host_line, host.position,
                       step.file.string(), move ? " to " + target.string() : "", step.new_line);
    const auto r = update_ssh_host({.raw_block = join_lines(lines),
                                    .source_file = target.string(),
                                    .original_host_line = host_line,
                                    .original_source_file = host.source_file,
                                    .original_position = host.position});
    // A value an earlier block of the same name sets first would never be used: refused in words.
    step.refused = !r && test::is_resolution_refusal(r.error());
    EXPECT_TRUE(r.has_value() || step.refused) << r.error();
    step.file = target;
    return step;
  }

  Lines trash() const { return lines_of(slurp(home_.ssh() / "config-trash")); }

private:
  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
  Generator gen_;
};

// An entry whose block is the first in the tree to list its alias shows what ssh uses.
void expect_first_values_shown(const Snapshot& s) {
  std::set<std::string> seen;
  for (const auto& h : s.hosts) {
    if (h.name.empty() || !seen.insert(h.name).second) continue;
    const auto& options = s.resolved.at(h.name);
    bool has_host_name = false;
    for (const auto line : collect_lines(h.raw_block)) has_host_name |= line_keyword(line) == "hostname";
    if (has_host_name) {
      EXPECT_EQ(h.host, options.at("hostname").front()) << h.name;
    }
    if (h.user) {
      EXPECT_EQ(*h.user, options.at("user").front()) << h.name;
    }
  }
}

TEST(SameNameEditsProperty, EditsByPositionTouchOnlyTheirBlock) {
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    Sequence sequence(seed);
    std::string log = fmt::format("seed {}; replay with these steps:\n", seed);
    auto before = sequence.snapshot();
    expect_first_values_shown(before);
    for (int i = 0; i < kSteps; ++i) {
      const auto trash_before = sequence.trash();
      const auto step = sequence.run_one(before, log);
      SCOPED_TRACE(log);
      auto after = sequence.snapshot();
      if (step.refused) {
        EXPECT_EQ(after.lines, before.lines) << "a refused edit changed a file";
        if (::testing::Test::HasFailure()) return;
        continue;
      }
      for (const auto& [alias, options] : before.resolved) {
        if (step.edited.contains(alias)) continue;
        ASSERT_TRUE(after.resolved.contains(alias)) << alias << " left the tree";
        EXPECT_EQ(after.resolved.at(alias), options) << alias << " resolves differently";
      }
      Lines lost;
      std::set_difference(before.lines.begin(), before.lines.end(), after.lines.begin(), after.lines.end(),
                          std::inserter(lost, lost.begin()));
      EXPECT_TRUE(within(lost, step.block)) << "a line outside the edited block was lost";
      if (step.deleted && !step.shared_line.empty()) {
        EXPECT_TRUE(within(lost, Lines{step.shared_line})) << "a line other than the alias's Host line was lost";
      } else if (step.deleted) {
        Lines trashed;
        const auto trash = sequence.trash();
        std::set_difference(trash.begin(), trash.end(), trash_before.begin(), trash_before.end(),
                            std::inserter(trashed, trashed.begin()));
        EXPECT_TRUE(within(lost, trashed)) << "a deleted line is not in the trash";
      } else {
        EXPECT_TRUE(lines_of(slurp(step.file)).contains(step.new_line)) << step.new_line;
      }
      expect_first_values_shown(after);
      if (::testing::Test::HasFailure()) return;
      before = std::move(after);
    }
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
