/*
 * Gathers concrete Host aliases from the main config and its includes, then resolves each alias
 * separately and groups the aliases under the key paths that come back. A failure skips one file,
 * Include line or alias and is not reported, so an empty result can also mean an unreadable
 * config.
 */
#include "connection_backend/ssh_config/config_identity_files.hpp"

#include <algorithm>
#include <set>

#include "connection_backend/ssh_config/config_file_reader.hpp"
#include "connection_backend/ssh_config/config_line.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/resolve_ssh_host.hpp"

namespace bq::connection_backend {
namespace {

bool names_one_host(std::string_view word) { return word.find_first_of("*?!") == std::string_view::npos; }

void scan_file(const std::filesystem::path& path, const std::filesystem::path& home, int depth,
               std::set<std::filesystem::path>& open, std::vector<std::string>& aliases) {
  // The main file has depth 0, so includes down to depth 16 are still read.
  if (depth > kMaxIncludeDepth) return;
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  // Only files open on the current Include path are refused, which stops cycles; the erase at the
  // end lets a later Include read the same file again.
  if (ec || open.contains(canonical)) return;
  auto text = read_utf8_file(path);
  if (!text) return;
  open.insert(canonical);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto line = read_config_line(rest.substr(0, end));
    // Without a final line feed, end equals rest.size(), and the cap keeps remove_prefix within
    // the view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line) continue;
    const auto keyword = ascii_lower(line->keyword);
    if (keyword == "host") {
      for (auto& word : split_config_args(line->value)) {
        if (names_one_host(word) && std::ranges::find(aliases, word) == aliases.end()) aliases.push_back(std::move(word));
      }
    } else if (keyword == "include") {
      auto files = expand_ssh_include(line->value, home);
      if (!files) continue;
      for (const auto& file : *files) scan_file(file, home, depth + 1, open, aliases);
    }
  }
  open.erase(canonical);
}

}  // namespace

std::vector<std::string> config_host_aliases(const std::filesystem::path& config_path, const std::filesystem::path& home) {
  std::vector<std::string> aliases;
  std::set<std::filesystem::path> open;
  scan_file(config_path, home, 0, open, aliases);
  return aliases;
}

std::vector<ConfigIdentityFile> config_identity_files(const std::filesystem::path& home, std::string_view os_user) {
  const auto config_path = home / ".ssh" / "config";
  std::vector<ConfigIdentityFile> files;
  for (const auto& alias : config_host_aliases(config_path, home)) {
    // Options and stack start fresh per alias: the first value wins, so leftovers from an earlier
    // alias would fill the slots.
    SshConfigOptions options;
    IncludeStack stack;
    if (!apply_config_file(config_path, alias, home, options, stack) || options.identity_files.empty()) continue;
    JumpChain chain;
    const auto resolved = resolve_alias(alias, config_path, home, os_user, chain);
    if (!resolved) continue;
    for (const auto& path : resolved->identity_files) {
      auto at = std::ranges::find(files, path, &ConfigIdentityFile::path);
      // Insertion may reallocate, so the iterator is taken anew. If aliases a and b share one key,
      // one entry lists both.
      if (at == files.end()) at = files.insert(files.end(), ConfigIdentityFile{path, {}});
      if (std::ranges::find(at->hosts, alias) == at->hosts.end()) at->hosts.push_back(alias);
    }
  }
  return files;
}

}  // namespace bq::connection_backend
