/*
 * Adds, finds and removes Include words in the text of an ssh config file, without touching the
 * file itself. Words are matched by word_names, which compares resolved paths, so different
 * spellings of one file count as equal. Insertion also accepts a match through a wildcard, since
 * the file is then read already; the search inside blocks and the removal want a word that names
 * the file itself. remove_include_word hands its test to remove_include_words, which does the line
 * rebuilding for both.
 */
#include "ssh_hosts/include_lines.hpp"

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// Whether one Include word names `file` as written (also before the file exists) or, with
// `through_glob`, as one of its pattern's matches.
bool word_names(const std::string& word, const fs::path& file, const fs::path& home, bool through_glob) {
  // A relative word is taken from ~/.ssh, as ssh does for a user's config: work/config means
  // ~/.ssh/work/config.
  auto path = cb::expand_home_path(word, home);
  if (!path.is_absolute()) path = home / ".ssh" / path;
  const auto wanted = canonical_key(file);
  if (canonical_key(path.lexically_normal()) == wanted) return true;
  if (!through_glob) return false;
  std::vector<fs::path> matches;
  (void)cb::glob_include_word(word, home, matches);
  return std::any_of(matches.begin(), matches.end(), [&](const fs::path& m) { return canonical_key(m) == wanted; });
}

bool is_include(const std::optional<cb::ConfigLine>& parsed) {
  return parsed && cb::ascii_iequals(parsed->keyword, "include");
}

}  // namespace

std::optional<std::string> insert_include_line(std::string_view text, const fs::path& file, const fs::path& home) {
  // A byte order mark hides the first line's keyword; the line goes above that Host line all the same,
  // and the mark stays where it was.
  if (text.starts_with(kUtf8Bom)) {
    // The rest is handled as text without a mark, and the mark is put back only if there is a new
    // text; none passes through as it is.
    auto inserted = insert_include_line(text.substr(kUtf8Bom.size()), file, home);
    if (inserted) inserted->insert(0, kUtf8Bom);
    return inserted;
  }
  const auto lines = collect_lines(text);
  std::optional<std::size_t> anchor;
  // The loop runs to the last line even once the anchor is known, because an Include further down
  // may already name the file and make the insertion needless.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parsed = cb::read_config_line(lines[i]);
    if (is_include(parsed)) {
      for (const auto& word : cb::split_config_args(parsed->value)) {
        if (word_names(word, file, home, true)) return std::nullopt;
      }
    }
    const auto keyword = parsed ? cb::ascii_lower(parsed->keyword) : std::string();
    // Only the first block counts. Below its opening line the Include would belong to that block
    // and apply only when the block matches.
    if (!anchor && (keyword == "host" || keyword == "match")) anchor = i;
  }
  // Walks up over the comment lines that sit on the anchor: with "User x", "# web", "Host web" the
  // anchor is 2 and the new line goes in at 1. A blank line stops the walk.
  auto at = anchor.value_or(lines.size());
  if (anchor) {
    while (at > 0 && base::trim_white_space(lines[at - 1]).starts_with('#')) --at;
  }
  std::vector<std::string> out(lines.begin(), lines.end());
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
             "Include " + config_word(to_tilde_ssh_path(file.string(), home)));
  return join_file_lines(out);
}

std::optional<IncludeInBlock> include_inside_block(std::string_view text, const fs::path& file, const fs::path& home) {
  std::optional<std::string_view> block;
  for (const auto line : collect_lines(text)) {
    const auto parsed = cb::read_config_line(line);
    const auto keyword = parsed ? cb::ascii_lower(parsed->keyword) : std::string();
    if (keyword == "host" || keyword == "match") block = base::trim_white_space(line);
    // Until a Host or Match line has been seen, block is empty and Include lines are passed over;
    // later ones are reported with the nearest block line above them.
    if (!block || !is_include(parsed)) continue;
    for (const auto& word : cb::split_config_args(parsed->value)) {
      if (word_names(word, file, home, false)) return IncludeInBlock{std::string(base::trim_white_space(line)), std::string(*block)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> remove_include_word(std::string_view text, const fs::path& file, const fs::path& home) {
  return remove_include_words(text, [&](const std::string& word) { return word_names(word, file, home, false); });
}

std::optional<std::string> remove_include_words(std::string_view text, const std::function<bool(const std::string& word)>& drop) {
  std::vector<std::string> out;
  bool changed = false;
  for (const auto line : collect_lines(text)) {
    const auto parsed = cb::read_config_line(line);
    if (!is_include(parsed)) {
      out.emplace_back(line);
      continue;
    }
    // The test gets the word without quotes, but what is kept is cut from the value by offset and
    // length, so a quoted name with a blank in it keeps its quotes.
    const auto words = cb::config_words(parsed->value);
    std::vector<std::string_view> kept;
    for (const auto& word : words) {
      if (!drop(word.text)) kept.push_back(parsed->value.substr(word.offset, word.length));
    }
    // An untouched line is copied whole, with its own spacing. This test must come before the one
    // for an empty list, or an Include line that had no words to begin with would be dropped.
    if (kept.size() == words.size()) {
      out.emplace_back(line);
      continue;
    }
    changed = true;
    if (kept.empty()) continue;
    // value is a view into line, so the pointer difference is its offset. In "  Include a b # x"
    // it is 10; dropping a keeps the first 10 characters, adds b and then the tail, giving "
    // Include b # x".
    const auto value_start = static_cast<std::size_t>(parsed->value.data() - line.data());
    std::string rebuilt(line.substr(0, value_start));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) rebuilt += ' ';
      rebuilt += kept[i];
    }
    rebuilt += line.substr(value_start + parsed->value.size());  // blanks and the comment, as written
    out.push_back(std::move(rebuilt));
  }
  if (!changed) return std::nullopt;
  return join_file_lines(out);
}

}  // namespace bq::ssh_hosts
