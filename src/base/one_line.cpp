#include "base/one_line.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace bq::base {

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = code_point_at(text, at);
    const auto u = static_cast<unsigned char>(text[at]);
    if (cp.value < 0) out += fmt::format("\\x{:02x}", u);  // not UTF-8: the byte, never raw
    else if (u == '\\') out += "\\\\";
    else if (u == '\n') out += "\\n";
    else if (u == '\r') out += "\\r";
    else if (u == '\t') out += "\\t";
    else if (cp.value < 0x80 && is_unseen_or_breaking(cp.value)) out += fmt::format("\\x{:02x}", u);
    else if (is_unseen_or_breaking(cp.value)) out += fmt::format("\\u{:04x}", cp.value);
    else out.append(text.substr(at, cp.length));
    at += cp.length;
  }
  return out;
}

}  // namespace bq::base
