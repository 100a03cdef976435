#include "connection_backend/ssh_config/config_line.hpp"

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"

namespace bq::connection_backend {
namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

struct ScannedWords {
  std::vector<ConfigWord> words;
  std::size_t end = 0;  // where a comment starts, or the text's size
};

ScannedWords scan_words(std::string_view text) {
  ScannedWords out;
  std::size_t at = 0;
  for (;;) {
    while (const auto space = base::white_space_at(text, at)) at += space;
    if (at >= text.size() || text[at] == '#') break;
    ConfigWord word;
    word.offset = at;
    char quote = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (quote == 0 && base::white_space_at(text, at) > 0) break;
      ++at;
      if (quote == 0 && is_quote(c)) quote = c;
      else if (quote != 0 && c == quote) quote = 0;
      else word.text += c;
    }
    word.length = at - word.offset;
    if (!word.text.empty()) out.words.push_back(std::move(word));
  }
  out.end = std::min(at, text.size());
  return out;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (const auto space = base::white_space_at(text, at)) at += space;
  return at;
}

}  // namespace

std::optional<ConfigLine> read_config_line(std::string_view line) {
  const auto start = skip_space(line, 0);
  if (start >= line.size() || line[start] == '#') return std::nullopt;
  std::size_t at = start;
  while (at < line.size() && line[at] != '=' && base::white_space_at(line, at) == 0) ++at;
  ConfigLine parsed;
  parsed.keyword = line.substr(start, at - start);
  // One "=" may stand between keyword and value, with white space on either side.
  at = skip_space(line, at);
  if (at < line.size() && line[at] == '=') at = skip_space(line, at + 1);
  const auto rest = line.substr(at);
  const auto end = scan_words(rest).end;
  parsed.value = base::trim_white_space(rest.substr(0, end));
  parsed.comment = rest.substr(end);
  return parsed;
}

std::vector<ConfigWord> config_words(std::string_view value) { return scan_words(value).words; }

std::vector<std::string> split_config_args(std::string_view value) {
  std::vector<std::string> texts;
  for (auto& word : scan_words(value).words) texts.push_back(std::move(word.text));
  return texts;
}

std::string unquote_config_value(std::string_view value) {
  auto words = scan_words(value).words;
  if (words.size() == 1) return std::move(words.front().text);
  auto text = base::trim_white_space(value);
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace bq::connection_backend
