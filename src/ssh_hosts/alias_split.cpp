/*
 * Separates aliases that share a Host line, either by cutting one word out of the line's text or
 * by rewriting the file with one block per alias. The split finds the block, builds the complete
 * new file in memory, has its resolution checked, and only then writes it through ConfigEdit. An
 * error found on the way is returned before that write.
 */
#include "ssh_hosts/alias_split.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_blocks.hpp"
#include "ssh_hosts/host_edits.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;

std::optional<std::string> host_line_without_alias(std::string_view host_line, std::string_view alias) {
  const auto parsed = cb::read_config_line(host_line);
  if (!parsed) return std::nullopt;
  const auto words = cb::config_words(parsed->value);
  const auto others = std::count_if(words.begin(), words.end(), [&](const cb::ConfigWord& w) { return w.text != alias; });
  // No other words would leave a Host line without a pattern; as many others as words means the
  // alias is not on the line.
  if (others == 0 || static_cast<std::size_t>(others) == words.size()) return std::nullopt;
  // Word offsets count from the value, which is a view into host_line, so the distance between the
  // two pointers turns them into offsets in the whole line. In "Host a b" the value "a b" starts
  // at 5.
  const auto value_start = static_cast<std::size_t>(parsed->value.data() - host_line.data());
  std::string out(host_line);
  // From the last word back, so the offsets of the words before stay valid. A word goes with the
  // blanks before it; the first word with the blanks after it.
  for (std::size_t i = words.size(); i-- > 0;) {
    if (words[i].text != alias) continue;
    const auto end = value_start + words[i].offset + words[i].length;
    if (i > 0) {
      // Cuts from the end of the previous word to the end of this one. Removing b from "Host a b
      // c" erases 6 up to 8 and leaves "Host a c".
      const auto from = value_start + words[i - 1].offset + words[i - 1].length;
      out.erase(from, end - from);
      continue;
    }
    auto to = end;
    while (to < out.size() && (out[to] == ' ' || out[to] == '\t')) ++to;
    // Removing a from "Host a b" erases 5 up to 7, the word and the blank after it, and leaves
    // "Host b".
    out.erase(value_start + words[i].offset, to - value_start - words[i].offset);
  }
  return out;
}

std::expected<void, std::string> split_ssh_host_alias(std::string_view raw_host_line,
                                                      const std::optional<std::string>& source_file, SshWatcher* watcher) {
  auto home = BQ_TRY(platform::home_dir());
  auto file = BQ_TRY(config_target(home, source_file));
  ConfigEdit edit(home, watcher);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return std::unexpected(fmt::format(fmt::runtime(kBackupFailedMessage), base::errno_text(ENOENT)));
  }
  auto text = read_utf8_file(file);
  if (!text) return std::unexpected(fmt::format("Failed to read config: {}", text.error().message));
  const auto lines = collect_lines(*text);
  const auto words = collect_words(raw_host_line);
  // The first word is the keyword and the second the first alias, which the not-found message
  // below names.
  if (words.size() < 2) return std::unexpected(std::string(kInvalidHostLineMessage));
  const auto host = find_host_line(lines, raw_host_line);
  if (!host) return std::unexpected(fmt::format(fmt::runtime(kHostNotFoundMessage), words[1]));
  const auto parsed = cb::read_config_line(lines[*host]);
  const auto aliases = cb::split_config_args(parsed->value);  // up to the comment, quotes honoured
  // A negated pattern only limits the others on its line. Split, "Host * !a" would give a plain
  // "Host *" block that applies to a as well.
  if (std::any_of(aliases.begin(), aliases.end(), [](const std::string& a) { return a.starts_with('!'); })) {
    return std::unexpected(std::string(kNegatedSplitMessage));
  }
  if (aliases.size() < 2) return std::unexpected(std::string(kNoLinkedAliasesMessage));

  // The body stops before the next entry's comments; blank lines after it stay after the last copy.
  const auto end = host_block_end(lines, *host);
  auto body_end = end;
  while (body_end > *host + 1 && base::trim_white_space(lines[body_end - 1]).empty()) --body_end;
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(*host));
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    // A blank line parts each copy from the one before.
    if (i > 0) out.emplace_back();
    // The parser took the quotes off the alias, so config_word turns it back into a word fit for
    // the file.
    auto line = "Host " + config_word(aliases[i]);
    // The comment goes with the first alias only, so it is not repeated in every block.
    if (i == 0 && !parsed->comment.empty()) line += " " + std::string(parsed->comment);
    out.push_back(std::move(line));
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(*host + 1),
               lines.begin() + static_cast<std::ptrdiff_t>(body_end));
  }
  // Continues from body_end, not end, so the blank lines left out of the copies are still in the
  // file once.
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(body_end), lines.end());
  const auto new_text = join_file_lines(out);
  // Has to come before the write: a refusal here returns with the config file as it was.
  if (auto kept = check_edit_resolution({{{{file, new_text}}, {}, {}}, {}}, home); !kept) return kept;
  if (auto written = edit.write_config(file, new_text); !written) {
    return std::unexpected(fmt::format("Write failed: {}", written.error()));
  }
  return {};
}

}  // namespace bq::ssh_hosts
