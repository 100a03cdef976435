/*
 * Scans terminal output for a byte that would show on screen, skipping escape sequences. For ESC [
 * 3 1 m CR LF, the CSI branch moves i from 0 to 5, the two control bytes are stepped over, and the
 * answer is false.
 */
#include "panes/visible.hpp"

namespace bq::panes {

bool has_visible_byte(std::string_view b) {
  constexpr char kEsc = 0x1b;
  constexpr char kBel = 0x07;
  std::size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == kEsc) {
      if (i + 1 >= b.size()) return false;
      const char next = b[i + 1];
      if (next == ']') {  // OSC: up to BEL or ESC backslash
        std::size_t j = i + 2;
        while (j < b.size() && b[j] != kBel && !(b[j] == kEsc && j + 1 < b.size() && b[j + 1] == '\\')) ++j;
        // The rest is an unfinished sequence, so nothing in it counts.
        if (j >= b.size()) return false;
        i = j + (b[j] == kBel ? 1 : 2);
      } else if (next == '[') {  // CSI: up to the first byte 0x40-0x7E
        std::size_t j = i + 2;
        while (j < b.size() && (static_cast<unsigned char>(b[j]) < 0x40 || static_cast<unsigned char>(b[j]) > 0x7e)) ++j;
        if (j >= b.size()) return false;
        i = j + 1;
      } else {
        i += 2;
      }
      continue;
    }
    // A space counts as visible, and so does any byte of a multi-byte UTF-8 character.
    if ((c >= 0x20 && c <= 0x7e) || c >= 0x80) return true;
    ++i;
  }
  return false;
}

}  // namespace bq::panes
