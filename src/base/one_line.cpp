#include "base/one_line.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace bq::base {
namespace {

bool ends_line(std::int32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

void end_line(std::string& out, std::string& line) {
  const auto word = trim_white_space(line);
  if (!word.empty()) {
    if (!out.empty()) out += '\n';
    // Leading blanks are the program's indentation; only the trailing ones go.
    out.append(line, 0, static_cast<std::size_t>(word.data() + word.size() - line.data()));
  }
  line.clear();
}

// One character of `text` at `at` as one_line writes it; `backslash` is what a backslash becomes.
std::string escaped_at(std::string_view text, std::size_t at, CodePointAt cp, std::string_view backslash) {
  const auto u = static_cast<unsigned char>(text[at]);
  if (cp.value < 0) return fmt::format("\\x{:02x}", u);  // not UTF-8: the byte, never raw
  if (u == '\\') return std::string(backslash);
  if (u == '\n') return "\\n";
  if (u == '\r') return "\\r";
  if (u == '\t') return "\\t";
  if (cp.value < 0x80 && is_unseen_or_breaking(cp.value)) return fmt::format("\\x{:02x}", u);
  if (is_unseen_or_breaking(cp.value)) return fmt::format("\\u{:04x}", cp.value);
  return std::string(text.substr(at, cp.length));
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = code_point_at(text, at);
    out += escaped_at(text, at, cp, "\\\\");
    at += cp.length;
  }
  return out;
}

std::string shown_words(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = code_point_at(text, at);
    const auto shown = escaped_at(text, at, cp, "\\");
    // An escape is never split: it goes whole, or the text is cut before it.
    const std::size_t width = cp.value < 0 || is_unseen_or_breaking(cp.value) ? shown.size() : 1;
    if (characters + width > limit) return out + "…";
    out += shown;
    characters += width;
    at += cp.length;
  }
  return out;
}

std::string message_lines(std::string_view raw) {
  const std::string text = decode_lossy(raw);
  std::string out, line;
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = code_point_at(text, at);
    if (ends_line(cp.value)) end_line(out, line);
    else if (cp.value == '\t') line += ' ';
    else if (cp.value < 0x80 && is_unseen_or_breaking(cp.value)) line += fmt::format("\\x{:02x}", cp.value);
    else if (is_unseen_or_breaking(cp.value)) line += fmt::format("\\u{:04x}", cp.value);
    else line.append(text, at, cp.length);
    at += cp.length;
  }
  end_line(out, line);
  return out;
}

}  // namespace bq::base
