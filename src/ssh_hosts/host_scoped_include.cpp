#include "ssh_hosts/host_scoped_include.hpp"

#include <algorithm>
#include <map>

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

// For each file reached: none when it is read for every host, else the first block that reads it.
using Reach = std::map<std::string, std::optional<std::string>>;

// Whether ssh reads the block that `parsed` opens for any alias a user may add: a Host line with a
// bare "*" and no negated pattern (which would leave out the names it negates), or "Match all". A
// Match line with any other criterion depends on the host, the user or the command ssh runs.
bool for_every_host(const cb::ConfigLine& parsed) {
  const auto words = cb::split_config_args(parsed.value);
  if (cb::ascii_iequals(parsed.keyword, "match")) return words.size() == 1 && cb::ascii_iequals(words.front(), "all");
  const bool negated = std::any_of(words.begin(), words.end(), [](const std::string& w) { return w.starts_with('!'); });
  return !negated && std::find(words.begin(), words.end(), "*") != words.end();
}

// The line as it stands in the file, without its indentation and comment.
std::string line_as_written(std::string_view line, const cb::ConfigLine& parsed) {
  auto text = line.substr(static_cast<std::size_t>(parsed.keyword.data() - line.data()));
  if (!parsed.comment.empty()) text = text.substr(0, static_cast<std::size_t>(parsed.comment.data() - text.data()));
  return std::string(base::trim_white_space(text));
}

// `scope`: none while the file itself is read for every host.
void walk(const fs::path& file, const std::optional<std::string>& scope, const fs::path& home, int depth, Reach& reach) {
  if (depth > cb::kMaxIncludeDepth) return;
  const auto key = canonical_key(file);
  if (const auto seen = reach.find(key); seen != reach.end()) {
    // Read for every host somewhere already, or scoped both times: nothing new below.
    if (!seen->second || scope) return;
  }
  reach[key] = scope;
  const auto text = read_utf8_file(file);
  if (!text) return;
  auto here = scope;
  for (const auto line : collect_lines(*text)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed) continue;
    const auto keyword = cb::ascii_lower(parsed->keyword);
    if (keyword == "host" || keyword == "match") {
      if (!scope) here = for_every_host(*parsed) ? std::nullopt : std::optional(line_as_written(line, *parsed));
    } else if (keyword == "include") {
      for (const auto& included : existing_files(expand_include_pattern(parsed->value, home))) {
        walk(included, here, home, depth + 1, reach);
      }
    }
  }
}

}  // namespace

std::optional<std::string> host_block_reading(const fs::path& file, const fs::path& home) {
  Reach reach;
  walk(home / ".ssh" / "config", std::nullopt, home, 0, reach);
  const auto found = reach.find(canonical_key(file));
  return found == reach.end() ? std::nullopt : found->second;
}

std::expected<void, std::string> check_hosts_may_go_into(const fs::path& file, const fs::path& home) {
  const auto scope = host_block_reading(file, home);
  if (!scope) return {};
  return std::unexpected(base::text(base::Msg::HostScopedConfigFile, to_tilde_ssh_path(path_to_string(file), home), *scope));
}

}  // namespace bq::ssh_hosts
