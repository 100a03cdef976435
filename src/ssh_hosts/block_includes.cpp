/*
 * Decides whether the Include lines inside a Host block conflict with an edit of that block or
 * with the file it is to be placed in. Both checks go through the block line by line, expand each
 * Include pattern and walk the matched files recursively down to kMaxIncludeDepth; the first hit
 * becomes an error that quotes the trimmed Include line. The two walks differ in what they track:
 * may_set follows which Host blocks apply to an alias, while reaches only looks for one canonical
 * path. Files are only read here, and one that cannot be read counts as setting and including
 * nothing.
 */
#include "ssh_hosts/block_includes.hpp"

#include <set>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// Keywords whose every line counts: a later line adds to the earlier ones instead of losing to them.
bool accumulates(std::string_view keyword) {
  // Entries must be lower case, because callers pass keywords through ascii_lower before asking.
  static const std::set<std::string_view> kLists = {"identityfile", "certificatefile", "localforward",
                                                     "remoteforward", "dynamicforward", "sendenv"};
  return kLists.contains(keyword);
}

// ProxyJump and ProxyCommand fill one slot: whichever ssh reads first wins.
bool same_slot(std::string_view a, std::string_view b) {
  const auto proxy = [](std::string_view k) { return k == "proxyjump" || k == "proxycommand"; };
  // A new ProxyJump line below an Include whose file sets ProxyCommand therefore counts as
  // shadowed, although the two keywords differ.
  return a == b || (proxy(a) && proxy(b));
}

// Whether `file`, read while resolving `alias` inside a block that applies, may set `keyword`. A
// Match block counts as applying: its conditions are not evaluated here, so the answer errs towards
// "yes", which refuses an edit rather than letting one silently not take.
bool may_set(const fs::path& file, std::string_view alias, std::string_view keyword, const fs::path& home, int depth,
             std::set<std::string>& open) {
  // `open` holds the files being read on the current chain of includes, so a file that includes
  // itself, directly or through others, ends the recursion with "no". The depth is tested first,
  // so a file refused for depth never enters the set.
  if (depth > cb::kMaxIncludeDepth || !open.insert(canonical_key(file)).second) return false;
  const auto text = read_utf8_file(file);
  bool found = false;
  // Starts true because the Include that led here stood in a block that applies. The flag is local
  // to one call, so a Host line in an included file does not change which block its includer is
  // in.
  bool active = true;
  for (const auto line : text ? collect_lines(*text) : std::vector<std::string_view>{}) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed || found) continue;
    const auto word = cb::ascii_lower(parsed->keyword);
    // For alias "web", a "Host db" line switches the flag off and the options below it are skipped
    // until the next Host or Match line.
    if (word == "host") active = cb::host_block_applies(parsed->value, alias);
    else if (word == "match") active = true;
    else if (!active || parsed->value.empty()) continue;
    else if (word == "include") {
      for (const auto& f : expand_include_pattern(parsed->value, home)) found = found || may_set(f, alias, keyword, home, depth + 1, open);
    } else found = same_slot(word, keyword);
  }
  // Taken out again so that a second Include elsewhere can read the same file; only a true cycle
  // is cut off.
  open.erase(canonical_key(file));
  return found;
}

// Whether `file`, or a file it includes at any depth, is `target`.
bool reaches(const fs::path& file, const std::string& target, const fs::path& home, int depth, std::set<std::string>& seen) {
  const auto key = canonical_key(file);
  // Compared before the depth and repeat tests, so the target is recognised even where the walk
  // would go no deeper.
  if (key == target) return true;
  // Unlike `open` in may_set, `seen` keeps its entries: the result depends on no alias or block
  // state, so one reading of a file is enough.
  if (depth > cb::kMaxIncludeDepth || !seen.insert(key).second) return false;
  const auto text = read_utf8_file(file);
  if (!text) return false;
  for (const auto line : collect_lines(*text)) {
    const auto parsed = cb::read_config_line(line);
    // Host and Match lines are passed over, so an Include counts whichever block it stands in.
    if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
    for (const auto& f : expand_include_pattern(parsed->value, home)) {
      if (reaches(f, target, home, depth + 1, seen)) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<void, std::string> check_new_values_take_effect(const std::vector<std::string_view>& old_block,
                                                              std::string_view new_block,
                                                              const std::vector<std::string>& aliases,
                                                              const fs::path& home) {
  // A multiset, so that duplicates are matched one for one: if the old block has "User bob" once
  // and the new one twice, the second counts as changed. Trimming keeps a mere change of
  // indentation from counting.
  std::multiset<std::string_view> unchanged;
  for (const auto line : old_block) unchanged.insert(base::trim_white_space(line));
  std::vector<std::string_view> includes_above;
  bool in_block = false;
  for (const auto line : collect_lines(new_block)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed) continue;
    const auto keyword = cb::ascii_lower(parsed->keyword);
    const auto kept = unchanged.find(base::trim_white_space(line));
    const bool changed = kept == unchanged.end();
    if (!changed) unchanged.erase(kept);
    if (keyword == "host" || keyword == "match") {
      // Only lines under a Host header are checked, and each header starts with no Includes above
      // it, since an Include in one block cannot shadow an option in another.
      in_block = keyword == "host";
      includes_above.clear();
      continue;
    }
    if (!in_block) continue;
    if (keyword == "include") {
      includes_above.push_back(line);
      continue;
    }
    // For example, "User bob" replaces "User al" below "Include work.conf": if work.conf sets User
    // for an alias of the block, the edit is refused. An added LocalForward passes, because it
    // joins the included ones.
    if (!changed || accumulates(keyword)) continue;
    for (const auto include : includes_above) {
      // The dereference needs no test: a line enters includes_above only after it has parsed.
      const auto value = cb::read_config_line(include)->value;
      for (const auto& file : expand_include_pattern(value, home)) {
        for (const auto& alias : aliases) {
          std::set<std::string> open;
          if (!may_set(file, alias, keyword, home, 0, open)) continue;
          return std::unexpected(base::text(base::Msg::IncludeShadowsEdit, std::string(parsed->keyword), alias,
                                            std::string(base::trim_white_space(include))));
        }
      }
    }
  }
  return {};
}

std::expected<void, std::string> check_block_may_go_into(std::string_view block, const fs::path& target,
                                                         const fs::path& home) {
  // Canonical on both sides, so a target reached under another spelling of its path still matches.
  const auto wanted = canonical_key(target);
  for (const auto line : collect_lines(block)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
    for (const auto& file : expand_include_pattern(parsed->value, home)) {
      std::set<std::string> seen;
      if (!reaches(file, wanted, home, 0, seen)) continue;
      return std::unexpected(base::text(base::Msg::IncludeReadsTarget, std::string(base::trim_white_space(line)),
                                        to_tilde_ssh_path(path_to_string(target), home)));
    }
  }
  return {};
}

}  // namespace bq::ssh_hosts
