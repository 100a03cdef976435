// Random sequences of the tree's edits over generated ~/.ssh trees (Host * defaults first or last,
// wildcard and Match blocks, multi-alias lines, comments, folders, "Include dir/*" folders, a folder
// included below "Match all", a folder included inside a Host block, Host blocks holding Include
// lines before, between and after their options (and after a blank line) that read option files,
// files left without a final line break), checked against OpenSSH's own reading (`ssh -G`): after
// each edit every alias it did not touch resolves as before, every host the panel lists for every
// name resolves to the HostName the panel shows, an added or changed host resolves to its new values
// (or the change is refused and every file left byte for byte), a deleted one no longer to its old
// HostName, every line outside the edited block is still in some file, and every file the edit wrote
// ends with a line break. Hosts cannot be put into the folder that ssh reads only for one Host
// block. A failure names the seed and the steps so far, which replay it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "ssh_hosts/alias_split.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "ssh_hosts/session_segments.hpp"
#include "support/host_form_edit.hpp"
#include "support/resolution_refusal.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// The files the tree reaches through its Include lines, ~/.ssh/config first.
void reached_files(const fs::path& file, const fs::path& home, std::vector<fs::path>& out) {
  if (std::find(out.begin(), out.end(), file) != out.end() || !fs::exists(file)) return;
  out.push_back(file);
  const auto text = slurp(file);
  for (const auto l : collect_lines(text)) {
    if (line_keyword(l) != "include") continue;
    for (const auto& t : include_target_files(l.substr(l.find(' ') + 1), home)) reached_files(t, home, out);
  }
}

// Every config file of ~/.ssh (those the tree reaches, every folder "config" and every option file
// that a Host block includes) with its bytes.
std::map<fs::path, std::string> all_files(const fs::path& home) {
  const auto ssh = home / ".ssh";
  std::vector<fs::path> files;
  reached_files(ssh / "config", home, files);
  collect_config_files(ssh, files);
  for (const auto& entry : fs::directory_iterator(ssh)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("opts-") && !name.contains('.')) files.push_back(entry.path());  // not its backup
  }
  std::map<fs::path, std::string> out;
  for (const auto& f : files) out.emplace(f, slurp(f));
  return out;
}

// Every line of the files, as a multiset.
std::multiset<std::string> all_lines(const std::map<fs::path, std::string>& files) {
  std::multiset<std::string> out;
  for (const auto& [file, text] : files) {
    for (const auto line : collect_lines(text)) out.emplace(line);
  }
  return out;
}

class TreeWriter {
public:
  TreeWriter(const test::ScratchSshHome& home, std::mt19937& rng) : home_(home), rng_(rng) {}

  void write() {
    std::string text = "# my hosts\nServerAliveInterval 30\n";
    for (const auto& child : folders("", 0)) text += include_line(child) + "\n";
    for (std::size_t i = 0, n = 1 + pick(2); i < n; ++i) text += fmt::format("Include {}/*\n", glob_folder());
    if (pick(2)) {
      // ssh reads this folder for every host, as it reads what stands before the first Host line.
      const auto folder = fmt::format("all{}", next_++);
      text += fmt::format("Match all\n  Include {}/config\n", folder);
      write_file(folder + "/config", block("m"));
    }
    const bool defaults_first = pick(2);
    const std::string defaults = "# defaults\nHost *\n  User dflt\n  Port 2200\n\n";
    if (defaults_first) text += defaults;
    // ssh reads this folder only for the one alias of the block its Include stands in; the block
    // may stand right below "Host *", which a delete or move must not hand the Include to.
    const bool scoped = pick(3) != 0, scoped_first = pick(2);
    if (scoped && scoped_first) text += scoped_block();
    text += block("r") + block("r");
    if (pick(2)) text += "Host n* h1*\n  User wild\n  Port 2201\n\n";
    if (pick(2)) text += pick(2) ? "Match host nothing.example\n  User m\n\n" : "Match user nobody\n  Port 2202\n\n";
    text += block("r");
    if (scoped && !scoped_first) text += scoped_block();
    if (!defaults_first && pick(2)) text += defaults;
    write_file("config", text);
  }

  // Writes a file, half of the time without its final line breaks, as a hand edit may leave it.
  void write_file(const std::string& relative_to_ssh, std::string text) {
    if (pick(2)) {
      while (text.ends_with('\n')) text.pop_back();
    }
    home_.write(relative_to_ssh, text);
  }

  // Whether ssh reads `file` only inside a Host block: the folder config or option file included there.
  bool scoped(const fs::path& file) const { return scoped_.contains(fs::weakly_canonical(file)); }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
  std::string include_line(const std::string& folder) {
    return pick(2) ? fmt::format("Include ~/.ssh/{}/config", folder) : fmt::format("Include {}/config", folder);
  }

  std::string scoped_block() {
    const auto folder = fmt::format("scoped{}", next_++);
    const auto block_text = fmt::format("Host hs{}\n  HostName hs.example\n  Include {}/config\n", next_++, folder);
    write_file(folder + "/config", block("s"));
    scoped_.insert(fs::weakly_canonical(home_.ssh() / folder / "config"));
    return block_text + (pick(2) ? "  User hsu\n\n" : "\n");
  }

  // A block of one to three aliases; now and then with Include lines of option files before,
  // between and after its options, the last one perhaps after a blank line.
  std::string block(const std::string& prefix) {
    std::vector<std::string> aliases;
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) aliases.push_back(fmt::format("h{}{}", prefix, next_++));
    std::string text = pick(2) ? fmt::format("# {} server\n", aliases.front()) : "";
    text += "Host";
    for (const auto& a : aliases) text += " " + a;
    if (pick(4) == 0) text += " # note";
    text += "\n";
    const bool includes = pick(2);
    const auto maybe_include = [&] {
      if (includes && pick(2)) text += fmt::format("  Include {}\n", option_file());
    };
    maybe_include();
    text += fmt::format("  HostName {}.example\n", aliases.front());
    maybe_include();
    if (pick(2)) text += fmt::format("  User u{}\n", next_++);
    if (pick(2)) text += fmt::format("  Port {}\n", 3000 + next_++);
    if (pick(2)) text += fmt::format("  ServerAliveCountMax {}\n", 10 + pick(20));
    if (includes && pick(2)) text += fmt::format("{}  Include {}\n", pick(2) ? "\n" : "", option_file());
    if (includes && pick(3) == 0) text += fmt::format("  ForwardAgent {}\n", pick(2) ? "yes" : "no");
    return text + "\n";
  }

  // A file of options directly in ~/.ssh (no folder of the tree), read inside a Host block: its
  // lines apply before the block's later lines, and a Host block in it applies only to its names.
  std::string option_file() {
    const auto name = fmt::format("opts-{}", next_++);
    std::string text;
    if (pick(2)) text += fmt::format("Port {}\n", 5000 + next_++);
    if (pick(2)) text += fmt::format("User o{}\n", next_++);
    if (pick(2)) text += fmt::format("ServerAliveCountMax {}\n", 40 + pick(20));
    if (pick(3) == 0) text += "Host nowhere-else\n  Port 5999\n";
    write_file(name, text);
    scoped_.insert(fs::weakly_canonical(home_.ssh() / name));
    return pick(2) ? name : "~/.ssh/" + name;
  }

  // A folder read through "Include <folder>/*": files of any name, no config of its own.
  std::string glob_folder() {
    const auto folder = fmt::format("g{}", next_++);
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
      write_file(fmt::format("{}/{}-part", folder, 10 * (i + 1)), block("g") + (pick(2) ? block("g") : ""));
    }
    return folder;
  }

  // Writes the sub-folders of `parent` ("" for ~/.ssh) and returns their paths below ~/.ssh.
  std::vector<std::string> folders(const std::string& parent, int depth) {
    std::vector<std::string> out;
    if (depth >= 2) return out;
    for (std::size_t i = 0, n = pick(3); i < n; ++i) {
      const auto folder = (parent.empty() ? "" : parent + "/") + fmt::format("f{}", next_++);
      std::string text;
      for (const auto& child : folders(folder, depth + 1)) text += include_line(child) + "\n";
      text += block("f") + (pick(2) ? block("f") : "");
      write_file(folder + "/config", text);
      out.push_back(folder);
    }
    return out;
  }

  const test::ScratchSshHome& home_;
  std::mt19937& rng_;
  int next_ = 0;
  std::set<fs::path> scoped_;
};

struct Snapshot {
  std::map<std::string, std::map<std::string, std::vector<std::string>>> resolved;  // alias -> ssh -G options
  std::map<fs::path, std::string> files;
  std::multiset<std::string> lines;
  std::vector<SshHost> hosts;
};

class EditSequence {
public:
  EditSequence(unsigned seed) : rng_(seed), writer_(home_, rng_) { writer_.write(); }

  Snapshot snapshot() const {
    Snapshot s;
    s.hosts = get_ssh_hosts();
    for (const auto& h : s.hosts) {
      if (h.name.empty()) continue;
      const auto g = oracle_.run({h.name});
      EXPECT_TRUE(g.ok()) << g.errors;
      s.resolved[h.name] = g.options;
    }
    s.files = all_files(home_.home());
    s.lines = all_lines(s.files);
    return s;
  }

  // One random edit; what it was is appended to `log`. Fills the aliases it edits and the lines it
  // may take away; `added` names a host that must resolve to its own values.
  struct Step {
    std::set<std::string> edited;
    std::set<std::string> may_lose;
    std::optional<std::string> added;
    std::map<std::string, std::string> changed;  // alias -> the HostName it resolves to now
    std::map<std::string, std::string> gone;     // deleted alias -> the HostName it may no longer reach
    std::map<std::string, std::string> changed_count;  // alias -> the ServerAliveCountMax it resolves to now
    std::set<std::string> may_leave;  // aliases that may leave the tree but must resolve as before
    bool refused = false;             // a refused reorder or edit
    std::map<fs::path, std::string> files_before;  // a refused step leaves these byte for byte
  };

  Step run_one(const Snapshot& before, std::string& log) {
    Step step;
    std::vector<const SshHost*> hosts;
    for (const auto& h : before.hosts) {
      if (!h.name.empty()) hosts.push_back(&h);
    }
    const auto files = config_files();
    const auto kind = writer_.pick(8);
    if (kind == 0 || hosts.empty()) {
      const auto name = fmt::format("n{}", next_++);
      const auto file = files[writer_.pick(files.size())];
      log += fmt::format("add {} to {}\n", name, file.string());
      const auto r = add_ssh_host({.raw_block = fmt::format("# new\nHost {}\n  HostName {}.new\n  User nu{}\n  Port {}",
                                                            name, name, next_, 4000 + next_),
                                   .source_file = file.string()});
      if (writer_.scoped(file)) {
        EXPECT_FALSE(r.has_value()) << "a host was added where ssh reads it only for one Host block";
        return step;
      }
      EXPECT_TRUE(r.has_value()) << r.error();
      step.added = name;
      return step;
    }
    const auto& host = *hosts[writer_.pick(hosts.size())];
    const auto block_lines = collect_lines(host.raw_block);
    std::string host_line;
    for (const auto l : block_lines) {
      if (line_keyword(l) == "host") host_line = std::string(l);
    }
    const auto mark_block = [&] {
      for (const auto& h : hosts) {
        if (h->raw_block == host.raw_block && h->source_file == host.source_file) {
          step.edited.insert(h->name);
          if (global(*h)) step.gone[h->name] = h->host;
        }
      }
      for (const auto l : block_lines) step.may_lose.emplace(l);
      step.may_lose.emplace("");
    };
    switch (kind) {
      case 1:
      case 2: {  // update, in place or moved to another file
        const auto target = kind == 1 ? fs::path(*host.source_file) : files[writer_.pick(files.size())];
        const auto count = writer_.pick(2) ? std::optional(fmt::format("{}", 100 + next_++)) : std::nullopt;
        log += fmt::format("update '{}' of {} into {}{}\n", host_line, *host.source_file, target.string(),
                           count ? ", ServerAliveCountMax " + *count : "");
        mark_block();
        step.files_before = all_files(home_.home());
        std::map<std::string, std::string> values{{"HostName", "changed.example"}};
        if (count) values["ServerAliveCountMax"] = *count;
        const auto r = update_ssh_host({.raw_block = test::form_edit(host.raw_block, values),
                                        .source_file = target.string(),
                                        .original_host_line = host_line,
                                        .original_source_file = host.source_file});
        step.edited.insert(host.name);
        step.gone.clear();
        if (writer_.scoped(target) && fs::weakly_canonical(*host.source_file) != fs::weakly_canonical(target)) {
          EXPECT_FALSE(r.has_value()) << "a host was moved to where ssh reads it only for one Host block";
          step.refused = true;
          return step;
        }
        if (!r) {
          // Only a value that an Include above it would shadow is refused, and the message names it;
          // or the edit would change what ssh resolves beyond what it asks (a catch-all of the target
          // file above the host, a value set first elsewhere), which the check says in words.
          EXPECT_TRUE((count && r.error().find("Include") != std::string::npos) || test::is_resolution_refusal(r.error()))
              << r.error();
          step.refused = true;
          return step;
        }
        if (writer_.scoped(target)) return step;
        for (const auto& alias : step.edited) {
          step.changed[alias] = "changed.example";
          if (count) step.changed_count[alias] = *count;
        }
        return step;
      }
      case 3: {
        log += fmt::format("delete {} of {}\n", host.name, *host.source_file);
        if (test::shares_host_line(host_line, host.name)) {
          // Only the alias leaves its Host line: the other words and the options stay for the rest.
          step.edited.insert(host.name);
          if (global(host)) step.gone[host.name] = host.host;
          step.may_lose.emplace(host_line);
        } else {
          mark_block();
        }
        // The hosts of a folder that ssh reads only through this block leave the tree with it.
        for (const auto& h : hosts) {
          if (!global(*h)) step.may_leave.insert(h->name);
        }
        const auto r = delete_ssh_host({.name = host.name, .source_file = host.source_file});
        EXPECT_TRUE(r.has_value()) << r.error();
        return step;
      }
      case 4: {
        log += fmt::format("split '{}' of {}\n", host_line, *host.source_file);
        step.may_lose.insert(host_line);
        const auto r = split_ssh_host_alias(host_line, host.source_file);
        if (!host.linked_aliases) EXPECT_FALSE(r.has_value());
        else EXPECT_TRUE(r.has_value()) << r.error();
        return step;
      }
      case 5: {
        const auto file = files[writer_.pick(files.size())];
        const auto name = fmt::format("nf{}", next_++);
        log += fmt::format("add folder {} under {}\n", name, file.string());
        const auto r = add_session_folder({.parent_source_file = file.string(), .folder_name = name});
        EXPECT_EQ(r.has_value(), !writer_.scoped(file)) << (r ? "" : r.error());
        return step;
      }
      case 6: {
        if (files.size() < 2) return step;
        const auto folder = files[1 + writer_.pick(files.size() - 1)];
        const auto parent = parent_of(folder, files);
        log += fmt::format("delete folder {} from {}\n", folder.string(), parent.string());
        for (const auto& h : hosts) {
          if (h->source_file && fs::path(*h->source_file).string().starts_with(folder.parent_path().string() + "/")) {
            step.edited.insert(h->name);
          }
        }
        for (const auto& f : files) {
          if (!f.string().starts_with(folder.parent_path().string() + "/")) continue;
          const auto text = slurp(f);
          for (const auto l : collect_lines(text)) step.may_lose.emplace(l);
        }
        const auto parent_text = slurp(parent);
        for (const auto l : collect_lines(parent_text)) {
          if (line_keyword(l) == "include") step.may_lose.emplace(l);
        }
        const auto r = delete_session_folder({.folder_source_file = folder.string(), .parent_source_file = parent.string()});
        EXPECT_TRUE(r.has_value()) << r.error() << "\n" << log;
        return step;
      }
      default: {  // reorder: two entries of one file trade places
        const auto file = files[writer_.pick(files.size())];
        auto items = order_items(file);
        if (items.size() < 2) return step;
        const auto a = writer_.pick(items.size()), b = writer_.pick(items.size());
        std::swap(items[a], items[b]);
        log += fmt::format("reorder {}: swap entries {} and {}\n", file.string(), a, b);
        for (const auto& f : files) step.files_before[f] = slurp(f);
        const auto r = reorder_session_items({.parent_source_file = file.string(), .items = items});
        if (!r) {
          EXPECT_TRUE(r.error().starts_with("Cannot reorder: ")) << r.error();
          step.refused = true;
          ++refused_;
        } else {
          ++accepted_;
        }
        return step;
      }
    }
  }

  // ~/.ssh/config first, then the files it reaches.
  std::vector<fs::path> config_files() const {
    std::vector<fs::path> out{home_.ssh() / "config"};
    std::vector<fs::path> folders;
    collect_config_files(home_.ssh(), folders);
    std::erase(folders, out.front());  // the walk finds ~/.ssh/config too
    std::sort(folders.begin(), folders.end());
    out.insert(out.end(), folders.begin(), folders.end());
    return out;
  }

  fs::path parent_of(const fs::path& folder_config, const std::vector<fs::path>& files) const {
    for (const auto& f : files) {
      const auto text = slurp(f);
      for (const auto l : collect_lines(text)) {
        if (line_keyword(l) != "include") continue;
        for (const auto& t : include_target_files(l.substr(l.find(' ') + 1), home_.home())) {
          if (t == folder_config) return f;
        }
      }
    }
    return home_.ssh() / "config";
  }

  // Whether ssh reads the host's file for every name (not only inside one Host block).
  bool global(const SshHost& host) const { return !host.source_file || !writer_.scoped(*host.source_file); }

  // The entries of one file as the panel shows them: each Host line's first alias, then each folder
  // its Include lines read (by its config, which for a "dir/*" folder is the config it does not
  // have); option files directly in ~/.ssh are no folder.
  std::vector<SessionOrderItem> order_items(const fs::path& file) const {
    const auto text = slurp(file);
    const auto lines = collect_lines(text);
    const auto boundaries = session_boundaries(lines);
    std::vector<SessionOrderItem> out;
    for (const auto& s : session_segments(boundaries, session_segment_starts(boundaries, lines), lines, home_.home())) {
      if (!s.aliases.empty()) out.push_back({SessionOrderHost{s.aliases.front()}});
      std::set<fs::path> folders;
      for (const auto& f : s.include_files) {
        if (f.parent_path() == home_.ssh() || !folders.insert(f.parent_path()).second) continue;
        out.push_back({SessionOrderFolder{(f.parent_path() / "config").string()}});
      }
    }
    return out;
  }

  std::map<std::string, std::vector<std::string>> resolve(const std::string& alias) const {
    return oracle_.run({alias}).options;
  }

  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
  std::mt19937 rng_;
  TreeWriter writer_;
  int next_ = 0;
  int accepted_ = 0, refused_ = 0;
};

TEST(TreeEditsProperty, RandomEditsChangeOnlyWhatTheyName) {
  int accepted = 0, refused = 0;
  for (unsigned seed = 1; seed <= 14; ++seed) {
    EditSequence sequence(seed);
    std::string log = fmt::format("seed {}; replay with these steps:\n", seed);
    auto before = sequence.snapshot();
    for (int i = 0; i < 10; ++i) {
      const auto step = sequence.run_one(before, log);
      SCOPED_TRACE(log);
      auto after = sequence.snapshot();
      for (const auto& [alias, options] : before.resolved) {
        if (step.edited.contains(alias)) continue;
        if (!after.resolved.contains(alias) && step.may_leave.contains(alias)) {
          ASSERT_EQ(sequence.resolve(alias), options) << alias << " left the tree and resolves differently";
          continue;
        }
        ASSERT_TRUE(after.resolved.contains(alias)) << alias << " left the tree";
        ASSERT_EQ(after.resolved.at(alias), options) << alias << " resolves differently";
      }
      for (const auto& h : after.hosts) {
        if (h.name.empty() || !sequence.global(h)) continue;
        ASSERT_EQ(after.resolved.at(h.name).at("hostname").front(), h.host) << h.name << " resolves elsewhere than the panel shows";
      }
      for (const auto& [alias, host] : step.changed) {
        EXPECT_EQ(sequence.resolve(alias).at("hostname").front(), host) << alias << " resolves to its old values";
      }
      for (const auto& [alias, count] : step.changed_count) {
        EXPECT_EQ(sequence.resolve(alias).at("serveralivecountmax").front(), count) << alias << " keeps its old value";
      }
      for (const auto& [alias, host] : step.gone) {
        if (step.changed.contains(alias)) continue;
        EXPECT_NE(sequence.resolve(alias).at("hostname").front(), host) << "deleted host " << alias << " still resolves";
      }
      if (step.added) {
        const auto& o = after.resolved.at(*step.added);
        EXPECT_EQ(o.at("hostname").front(), *step.added + ".new");
        EXPECT_TRUE(o.at("user").front().starts_with("nu")) << o.at("user").front();
        EXPECT_TRUE(o.at("port").front().starts_with("40")) << o.at("port").front();
      }
      std::multiset<std::string> lost;
      std::set_difference(before.lines.begin(), before.lines.end(), after.lines.begin(), after.lines.end(),
                          std::inserter(lost, lost.begin()));
      for (const auto& line : lost) EXPECT_TRUE(step.may_lose.contains(line)) << "lost line: " << line;
      for (const auto& [file, text] : after.files) {
        const auto was = before.files.find(file);
        if (text.empty() || (was != before.files.end() && was->second == text)) continue;
        EXPECT_TRUE(text.ends_with('\n')) << file << " was written without a final line break";
      }
      if (step.refused) {
        for (const auto& [file, text] : step.files_before) EXPECT_EQ(slurp(file), text) << file;
      }
      if (::testing::Test::HasFailure()) return;
      before = std::move(after);
    }
    accepted += sequence.accepted_;
    refused += sequence.refused_;
  }
  EXPECT_GT(accepted, 0) << "no reorder was accepted: the sequences test too little";
  EXPECT_GT(refused, 0) << "no reorder was refused: the sequences test too little";
}

}  // namespace
}  // namespace bq::ssh_hosts
