/*
 * Cuts config text into lines and words, joins lines again, and reads or rewrites single values.
 * The lines and words cut from a text are views into it, so that text must outlive them; joined
 * and rewritten texts are new strings. What a config line says is left to the connection_backend
 * reader. Rewriting a block's IdentityFile lines shows the pieces together: cut, read the value,
 * quote it again, join.
 */
#include "ssh_hosts/config_lines.hpp"

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace cb = connection_backend;

// "a\r\n\nb" gives "a", "" and "b": an empty line in the middle counts, and an empty text gives no
// lines at all.
std::vector<std::string_view> collect_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    // A last line without "\n" is taken whole, with any "\r" at its end, since only the branch
    // below strips one.
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

template <class Lines>
static std::string join(const Lines& lines, bool final_break) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // Without the empty check, a file with no lines would become one blank line.
  if (final_break && !lines.empty()) out += '\n';
  return out;
}
std::string join_lines(const std::vector<std::string>& lines) { return join(lines, false); }
std::string join_lines(const std::vector<std::string_view>& lines) { return join(lines, false); }
std::string join_file_lines(const std::vector<std::string>& lines) { return join(lines, true); }
std::string join_file_lines(const std::vector<std::string_view>& lines) { return join(lines, true); }

std::vector<std::string_view> collect_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    // The result is added to `at`, so a blank of several bytes is skipped whole; zero means a word
    // starts here.
    if (const auto space = base::white_space_at(line, at)) {
      at += space;
      continue;
    }
    const auto next = base::find_white_space(line, at);
    const auto end = next.offset == std::string_view::npos ? line.size() : next.offset;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string line_keyword(std::string_view line) {
  const auto parsed = cb::read_config_line(line);
  return parsed ? cb::ascii_lower(parsed->keyword) : std::string();
}

bool is_blank_or_comment(std::string_view line) { return !cb::read_config_line(line).has_value(); }

std::vector<std::string> host_alias_words(std::string_view host_value) {
  std::vector<std::string> aliases;
  // "web *.lan !db" leaves just "web".
  for (auto& word : cb::split_config_args(host_value)) {
    if (word.find('*') == std::string::npos && !word.starts_with('!')) aliases.push_back(std::move(word));
  }
  return aliases;
}

std::optional<IdentityValue> identity_line_value(std::string_view line) {
  const auto parsed = cb::read_config_line(line);
  if (!parsed || !cb::ascii_iequals(parsed->keyword, "identityfile")) return std::nullopt;
  auto words = cb::config_words(parsed->value);
  // A keyword without a value counts as no identity line, so normalize_identity_lines copies it
  // unchanged.
  if (words.empty()) return std::nullopt;
  return IdentityValue{std::move(words.front().text), std::string(parsed->comment)};
}

// `my key` becomes `"my key"` and an empty text becomes `""`. A "#" forces quotes only at the
// start, where it would begin a comment.
std::string config_word(std::string_view text) {
  const bool blank = text.find_first_of(" \t") != std::string_view::npos;
  // A lone backslash before an ordinary character reads as itself; before another one, or before
  // the blank that may follow the word, it escapes.
  const bool escape = text.find("\\\\") != std::string_view::npos || text.ends_with('\\');
  const bool needs_quotes = blank || escape || text.empty() || text.starts_with('#') ||
                            text.find_first_of("\"'") != std::string_view::npos;
  if (!needs_quotes) return std::string(text);
  // Inside double quotes ssh reads \" and \\ as escapes and every other character as itself.
  std::string out = "\"";
  for (const char c : text) {
    // `a\\b`, with two backslashes, comes out as `"a\\\\b"`, which reads back as the same two.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string normalize_identity_lines(std::string_view block, const std::filesystem::path& home) {
  std::vector<std::string> out;
  for (const auto line : collect_lines(block)) {
    const auto value = identity_line_value(line);
    if (!value) {
      out.emplace_back(line);
      continue;
    }
    // Indentation and keyword spelling are set anew here, so they become uniform whatever the line
    // had before.
    auto rewritten = "    IdentityFile " + config_word(to_tilde_identity_path(value->path, home));
    if (!value->comment.empty()) rewritten += " " + value->comment;
    out.push_back(std::move(rewritten));
  }
  return join_lines(out);
}

}  // namespace bq::ssh_hosts
