#pragma once
// Display widths of text in terminal columns, as the front end's terminal view lays it out (its
// Unicode 11 width tables), and the UTF-8 decoding that view applies to output bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bq::terminal_transform {

// Columns taken by one code point on its own: 0, 1 or 2. Control characters are 0.
int char_width(char32_t code);

// One step of the front end's UTF-8 decoder over `text` from byte `at`. `length` bytes are consumed;
// `valid` is false when those bytes are dropped as malformed (the decoder resumes right after them).
struct Utf8Step {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Step decode_utf8(std::string_view text, std::size_t at);

// Length of a multi-byte character cut off by the end of `text` (the bytes that could still be
// completed by more input), or 0 when `text` does not end inside a character.
std::size_t incomplete_utf8_tail(std::string_view text);

// Where the printable ASCII (0x20 to 0x7E) that starts at `from` ends.
std::size_t end_of_printable_ascii(std::string_view text, std::size_t from);
// Where the next control byte (below 0x20, or DEL) at or after `from` is, or the size of `text`.
std::size_t find_control(std::string_view text, std::size_t from);

// Advances columns over text the way the terminal view does. A zero-width character joins the
// character before it in the same run; without one it still takes a cell of its own. `join` carries
// the width of the previous character between runs (0 after anything that is not text).
class WidthCounter {
public:
  explicit WidthCounter(int join = 0) : join_(join) {}
  // Columns the cursor advances for this code point.
  int advance(char32_t code);
  // Columns the cursor advances for the whole (possibly malformed) text.
  std::size_t advance(std::string_view text);
  int join() const { return join_; }
  // False once malformed UTF-8 was met.
  bool well_formed() const { return well_formed_; }

private:
  int join_;
  bool well_formed_ = true;
};

}  // namespace bq::terminal_transform
