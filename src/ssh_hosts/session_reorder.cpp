#include "ssh_hosts/session_reorder.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/session_segments.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

enum class Kind { Host, Include, Match };

struct Anchor {
  Kind kind;
  std::string_view line;  // the segment's Host, Include or Match line
  std::string value;
};

Anchor anchor_of(std::string_view line) {
  const auto parsed = cb::read_config_line(line);
  const auto keyword = cb::ascii_lower(parsed->keyword);
  const auto kind = keyword == "host" ? Kind::Host : keyword == "include" ? Kind::Include : Kind::Match;
  return {kind, line, std::string(parsed->value)};
}

// Marks the aliases that the Host and Match lines of `text` (and of the files it includes) apply to.
void mark_text(std::string_view text, const std::vector<std::string>& aliases, const fs::path& home,
               std::set<std::string>& seen, std::vector<bool>& applies);

void mark_line(const Anchor& a, const std::vector<std::string>& aliases, const fs::path& home,
               std::set<std::string>& seen, std::vector<bool>& applies) {
  if (a.kind == Kind::Match) {
    std::fill(applies.begin(), applies.end(), true);  // its conditions are not evaluated here
    return;
  }
  if (a.kind == Kind::Host) {
    for (std::size_t i = 0; i < aliases.size(); ++i) applies[i] = applies[i] || cb::host_block_applies(a.value, aliases[i]);
    return;
  }
  for (const auto& file : include_target_files(a.value, home)) {
    if (!seen.insert(canonical_key(file)).second) continue;
    if (auto text = read_utf8_file(file)) mark_text(*text, aliases, home, seen, applies);
  }
}

void mark_text(std::string_view text, const std::vector<std::string>& aliases, const fs::path& home,
               std::set<std::string>& seen, std::vector<bool>& applies) {
  for (const auto line : collect_lines(text)) {
    const auto keyword = line_keyword(line);
    if (keyword == "host" || keyword == "include" || keyword == "match") {
      mark_line(anchor_of(line), aliases, home, seen, applies);
    }
  }
}

bool share_an_alias(const std::vector<bool>& a, const std::vector<bool>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i]) return true;
  }
  return false;
}

std::unexpected<std::string> in_the_way(std::string_view line) {
  return std::unexpected(fmt::format(fmt::runtime(kCannotReorderMessage), base::trim_white_space(line)));
}

// For each position of `order`, the old index of the Host or Match segment above it; none is -1.
std::vector<long> governors(const std::vector<Anchor>& anchors, const std::vector<std::size_t>& order) {
  std::vector<long> out;
  long current = -1;
  for (const auto s : order) {
    out.push_back(current);
    if (anchors[s].kind != Kind::Include) current = static_cast<long>(s);
  }
  return out;
}

// Where an item stands in the segment it names: its Host line (rank -1), or the file, among those
// that the segment's Include lines read in reading order, that reads the folder the page names by
// `source_file`. That is the folder's own config, or, for a folder shown because a pattern
// ("Include config.d/*") reads files in it, the config it does not have, which stands for every
// file in that directory and below it.
struct Mention {
  long rank = -1;
  std::size_t line = 0;
};

std::optional<Mention> folder_mention(const SessionSegment& segment, const std::string& source_file) {
  const auto wanted = path_compare_key(source_file);
  const fs::path folder_config(source_file);
  std::error_code ec;
  const bool pattern = folder_config.filename() == "config" && !fs::exists(fs::symlink_status(folder_config, ec));
  const fs::path dir = pattern ? fs::path(canonical_key(folder_config.parent_path())) : fs::path();
  for (std::size_t i = 0; i < segment.include_files.size(); ++i) {
    const auto& f = segment.include_files[i];
    if (path_compare_key(f) == wanted || (pattern && strip_dir_prefix(canonical_key(f.parent_path()), dir).has_value())) {
      return Mention{static_cast<long>(i), segment.include_lines[i]};
    }
  }
  return std::nullopt;
}

// Why `item` names nothing of `file`: the host no Host line of it lists, or the folder no Include
// line of it reads (the tree the page ordered was read before the file changed, or from another file).
std::string unresolved(const SessionOrderItem& item, const fs::path& file, const fs::path& home) {
  const auto where = to_tilde_ssh_path(file.string(), home);
  if (const auto* host = std::get_if<SessionOrderHost>(&item.item)) {
    return base::text(base::Msg::UnresolvedSessionHost, host->name, where);
  }
  return base::text(base::Msg::UnresolvedSessionFolder,
                    to_tilde_ssh_path(std::get<SessionOrderFolder>(item.item).source_file, home), where);
}

// The segments the items name, each once, at its first mention. Items that name one segment keep
// the order they have in it (its Host line, then the files of its Include lines in reading order),
// and a folder read through a segment named before stands right after that segment's other items:
// a folder whose Include stands inside a block cannot leave that block, nor pass another Include
// of it, and the folders of one Include line stay together. A second alias of the same Host line
// names its segment again wherever it stands, and the segment moves to the first of them.
std::expected<std::vector<std::size_t>, std::string> resolve_items(const std::vector<SessionOrderItem>& items,
                                                                   const std::vector<SessionSegment>& segments,
                                                                   const std::vector<std::string_view>& lines,
                                                                   const fs::path& file, const fs::path& home) {
  std::vector<std::size_t> named;
  std::map<std::size_t, Mention> reached;  // segment -> the furthest place in it an item named
  std::set<std::size_t> left;              // segments that a later item's segment followed
  std::optional<std::size_t> previous;     // the segment of the item before
  for (const auto& item : items) {
    std::optional<Mention> mention;
    const auto names = [&](const SessionSegment& s) {
      if (const auto* host = std::get_if<SessionOrderHost>(&item.item)) {
        mention = Mention{-1, s.start};
        return std::find(s.aliases.begin(), s.aliases.end(), host->name) != s.aliases.end();
      }
      mention = folder_mention(s, std::get<SessionOrderFolder>(item.item).source_file);
      return mention.has_value();
    };
    const auto it = std::find_if(segments.begin(), segments.end(), names);
    if (it == segments.end()) return std::unexpected(unresolved(item, file, home));
    const auto index = static_cast<std::size_t>(it - segments.begin());
    if (previous && *previous != index) left.insert(*previous);
    previous = index;
    const auto [at, first] = reached.emplace(index, *mention);
    if (first) {
      named.push_back(index);
      continue;
    }
    if (mention->rank < at->second.rank) return in_the_way(lines[mention->rank < 0 ? at->second.line : mention->line]);
    if (mention->rank == at->second.rank) continue;
    if (left.contains(index)) return in_the_way(lines[mention->line]);
    at->second = *mention;
  }
  return named;
}

}  // namespace

std::expected<void, std::string> check_segment_order(const std::vector<std::string_view>& lines,
                                                     const std::vector<std::size_t>& order,
                                                     const std::vector<std::string>& aliases, const fs::path& home) {
  const auto boundaries = session_boundaries(lines);
  std::vector<Anchor> anchors;
  std::vector<std::vector<bool>> applies;
  for (const auto b : boundaries) {
    anchors.push_back(anchor_of(lines[b]));
    std::set<std::string> seen;
    applies.emplace_back(aliases.size(), false);
    mark_line(anchors.back(), aliases, home, seen, applies.back());
  }
  std::vector<std::size_t> identity(order.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
  for (std::size_t p = 0; p < order.size(); ++p) {
    for (std::size_t q = p + 1; q < order.size(); ++q) {
      const auto later = order[p], earlier = order[q];  // `later` now stands before `earlier`
      if (later < earlier) continue;
      if (anchors[earlier].kind == Kind::Match || anchors[later].kind == Kind::Match ||
          share_an_alias(applies[earlier], applies[later])) {
        const auto way = anchors[later].kind == Kind::Match ? later : earlier;
        return in_the_way(anchors[way].line);
      }
    }
  }
  const auto before = governors(anchors, identity);
  const auto after = governors(anchors, order);
  std::vector<long> after_by_segment(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) after_by_segment[order[p]] = after[p];
  for (std::size_t s = 0; s < order.size(); ++s) {
    if (anchors[s].kind != Kind::Include || before[s] == after_by_segment[s]) continue;
    return in_the_way(after_by_segment[s] < 0 ? anchors[s].line : anchors[static_cast<std::size_t>(after_by_segment[s])].line);
  }
  return {};
}

std::expected<void, std::string> reorder_session_items(const ReorderSessionItemsInput& input, SshWatcher* watcher) {
  auto home = BQ_TRY(platform::home_dir());
  auto file = BQ_TRY(config_target(home, input.parent_source_file));
  auto text = read_utf8_file(file);
  if (!text) return std::unexpected(fmt::format("Failed to read config: {}", text.error().message));
  const auto lines = collect_lines(*text);
  const auto boundaries = session_boundaries(lines);
  const auto starts = session_segment_starts(boundaries, lines);
  const auto segments = session_segments(boundaries, starts, lines, home);
  auto named = BQ_TRY(resolve_items(input.items, segments, lines, file, home));
  if (named.empty()) return {};

  auto places = named;
  std::sort(places.begin(), places.end());
  std::vector<std::size_t> order(segments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t k = 0; k < places.size(); ++k) order[places[k]] = named[k];
  if (std::is_sorted(order.begin(), order.end())) return {};  // already in this order: nothing to write

  std::vector<std::string> tree_aliases;
  for (auto& host : get_ssh_hosts()) tree_aliases.push_back(std::move(host.name));
  for (const auto& s : segments) tree_aliases.insert(tree_aliases.end(), s.aliases.begin(), s.aliases.end());
  if (auto allowed = check_segment_order(lines, order, tree_aliases, home); !allowed) return allowed;

  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(segments.front().start));
  for (const auto s : order) {
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(segments[s].start),
               lines.begin() + static_cast<std::ptrdiff_t>(segments[s].end));
  }
  const auto new_text = join_file_lines(out);
  if (auto kept = check_edit_resolution({{{{file, new_text}}, {}, {}}, {}}, home); !kept) return kept;
  ConfigEdit edit(home, watcher);
  if (auto written = edit.write_config(file, new_text); !written) {
    return std::unexpected(fmt::format("Failed to write config: {}", written.error()));
  }
  return {};
}

}  // namespace bq::ssh_hosts
