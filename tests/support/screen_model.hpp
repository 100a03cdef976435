#pragma once
// The front end's terminal emulator, run headless under Node (tests/screen_model), as an oracle of
// what a byte stream shows on the screen.
#include <expected>
#include <string>
#include <vector>

namespace bq::test {

struct ScreenJob {
  int cols = 80;
  int rows = 24;
  std::vector<std::string> writes;  // written one after the other
  std::vector<int> resize;          // the width to take before each write (0 or none: as it is)
};

struct Screen {
  std::vector<std::string> lines;  // visible rows, trailing blanks trimmed
  std::vector<std::string> history;  // every row of the normal screen, scrollback first, trimmed alike
  int cursor_x = 0;
  int cursor_y = 0;
  bool alternate = false;
  std::string serialised;  // the visible screen with its attributes
  // What the screen shows: the scrollback is left out.
  bool operator==(const Screen& o) const {
    return lines == o.lines && cursor_x == o.cursor_x && cursor_y == o.cursor_y && alternate == o.alternate &&
           serialised == o.serialised;
  }
};

// Renders every job; fails with a message when Node or the emulator package is missing.
std::expected<std::vector<Screen>, std::string> render_screens(const std::vector<ScreenJob>& jobs);

// Each code point's width in the emulator, as ranges {first, last, width}.
struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};
std::expected<std::vector<WidthRange>, std::string> emulator_widths();

// A readable dump of a screen for failure messages.
std::string describe(const Screen& screen);

}  // namespace bq::test
