/*
 * Two of these lookups read the disk anew on each call and keep no state; the other two work only
 * on text or lines the caller passes in. Host details come from the parsed Include tree, whose
 * entries carry their raw block, and block_option_value then picks User and Port out of that
 * block. Jump candidates skip the tree and scan the config files directly, so they can name hosts
 * that the details lookup does not find.
 */
#include "ssh_hosts/host_lookups.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_blocks.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"
#include "base/messages.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;

namespace {
constexpr std::uint16_t kDefaultPort = 22;
}  // namespace

std::optional<std::string> block_option_value(std::string_view block, std::string_view keyword) {
  for (const auto line : collect_lines(block)) {
    const auto parsed = cb::read_config_line(line);
    // A keyword without a value does not end the search: in a block with "User" and then "User
    // bob", the answer is bob.
    if (!parsed || parsed->value.empty() || !cb::ascii_iequals(parsed->keyword, keyword)) continue;
    return cb::unquote_config_value(parsed->value);
  }
  return std::nullopt;
}

std::expected<SshHostDetails, std::string> get_ssh_host_details(std::string_view alias) {
  const auto home = platform::home_dir();
  if (!home) return std::unexpected(home.error());
  VisitedFiles visited;
  // Show lets a host in a file that is not UTF-8 be found here as in the panel. No notes are
  // passed, so hosts under a path that is not UTF-8 stay in the list.
  const auto hosts = parse_ssh_config_file(*home / ".ssh" / "config", *home / ".ssh", *home, visited, InvalidBytes::Show);
  const auto entry = std::find_if(hosts.begin(), hosts.end(), [&](const SshHost& h) { return h.name == alias; });
  if (entry == hosts.end()) return std::unexpected(base::text(base::Msg::AliasNotFound, alias));
  SshHostDetails details;
  // Already filled in by the parser: the alias itself when the block has no HostName.
  details.host = entry->host;
  details.user = block_option_value(entry->raw_block, "user").value_or(platform::get_os_username());
  const auto port = block_option_value(entry->raw_block, "port");
  // A Port that does not parse, such as "abc", gives 22 like a missing one. The limit of 65535
  // keeps the cast below lossless.
  const auto number = port ? cb::parse_unsigned(*port, 65535) : std::nullopt;
  details.port = number ? static_cast<std::uint16_t>(*number) : kDefaultPort;
  return details;
}

std::vector<ProxyJumpHost> get_proxy_jump_hosts() {
  std::vector<ProxyJumpHost> out;
  const auto home = platform::home_dir();
  if (!home) return out;
  std::vector<fs::path> files;
  collect_config_files(*home / ".ssh", files);
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Read as the tree shows it: ssh finds the hosts of a file that is not UTF-8 all the same.
    const auto bytes = cb::read_file_bytes(file);
    // One unreadable file costs only its own hosts; the scan goes on.
    if (!bytes) continue;
    const auto text = base::decode_lossy(*bytes);
    for (const auto line : collect_lines(text)) {
      const auto parsed = cb::read_config_line(line);
      if (!parsed || !cb::ascii_iequals(parsed->keyword, "host")) continue;
      for (auto& word : cb::split_config_args(parsed->value)) {
        // A pattern or negation is no single host to jump through: "Host web *.lan !old" adds only
        // web. An alias found in two files is listed twice, told apart by its path.
        if (word.starts_with('!') || word.find_first_of("*?") != std::string::npos) continue;
        out.push_back(ProxyJumpHost{std::move(word), path_to_string(file)});
      }
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> find_host_block_lines(const std::vector<std::string_view>& lines,
                                                                         std::string_view alias) {
  std::optional<std::size_t> start;
  // Setting start also ends the loop, so the first Host line that lists the alias wins.
  for (std::size_t i = 0; i < lines.size() && !start; ++i) {
    const auto parsed = cb::read_config_line(lines[i]);
    if (!parsed || !cb::ascii_iequals(parsed->keyword, "host")) continue;
    const auto aliases = host_alias_words(parsed->value);
    if (std::find(aliases.begin(), aliases.end(), alias) != aliases.end()) start = i;
  }
  if (!start) return std::nullopt;
  return std::pair{*start, host_block_end(lines, *start)};
}

}  // namespace bq::ssh_hosts
