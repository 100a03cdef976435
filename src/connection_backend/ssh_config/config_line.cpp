#include "connection_backend/ssh_config/config_line.hpp"

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"

namespace bq::connection_backend {
namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }
// What ssh splits words at; a no-break space or any other Unicode space is part of a word.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// What ssh strips around a value.
constexpr std::string_view kValueSpace = " \t\r\n\f";

std::string_view trim_value(std::string_view text) {
  const auto first = text.find_first_not_of(kValueSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kValueSpace) - first + 1);
}

// A backslash before a quote or a backslash always escapes it; before a blank only outside quotes.
bool escapes(std::string_view text, std::size_t at, char quote) {
  if (text[at] != '\\' || at + 1 >= text.size()) return false;
  const char next = text[at + 1];
  return next == '"' || next == '\'' || next == '\\' || (quote == 0 && next == ' ');
}

struct ScannedWords {
  std::vector<ConfigWord> words;
  std::size_t end = 0;  // where a comment starts, or the text's size
};

ScannedWords scan_words(std::string_view text) {
  ScannedWords out;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size() || text[at] == '#') break;
    ConfigWord word;
    word.offset = at;
    char quote = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (quote == 0 && is_blank(c)) break;
      if (escapes(text, at, quote)) {
        word.text += text[at + 1];
        at += 2;
        continue;
      }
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
  parsed.value = trim_value(rest.substr(0, end));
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
  auto text = trim_value(value);
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace bq::connection_backend
