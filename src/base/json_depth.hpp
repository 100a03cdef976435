#pragma once
// The one nesting limit of every JSON reader: deeper text is refused before any tree is built, so no
// recursive copy, comparison or destruction of a value can run out of stack.
#include <cstddef>
#include <string_view>

#include "base/json.hpp"

namespace bq::base {

inline constexpr std::size_t kMaxJsonDepth = 128;  // objects and arrays nested deeper than this fail

// True when no object or array in `text` is nested deeper than `limit`. Brackets inside strings do
// not count; the text need not be valid JSON (the parser judges that afterwards).
constexpr bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace bq::base
