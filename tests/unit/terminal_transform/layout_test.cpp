// Replaced text on the screen of the front end's terminal emulator: each case is what a program
// writes, the rules, and the screen the program meant, with its replacements in place.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/screen_model.hpp"
#include "unit/terminal_transform/transform_harness.hpp"

namespace bq::terminal_transform::test {
namespace {

std::string lines_upto(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("line {}\r\n", i);
  return out;
}

// Rows and columns count from 0 at the top left of the visible screen. Rows outside `expected`
// aren't checked.
struct LayoutCase {
  const char* name;
  std::vector<RuleSpec> rules;
  std::string program;         // what the program writes
  std::vector<std::string> expected;  // the rows of the screen that are checked, from `first_row`
  int first_row = 0;
  // Column 0 is a real expectation, as in the case that deletes the replaced text, so the value
  // for "not checked" has to be negative.
  int cursor_x = -1;  // checked when not negative
  int cols = 80;
};

// Three columns longer than its match, so on a row starting with foo the program's column 4 is the
// screen's column 7.
const RuleSpec kGrow{"foo", "foobar"};

// In the second case the program is at column 7 and steps back four to column 3, the blank after
// foo. That is screen column 6, so X lands there and the cursor ends at 7. Tabs work the same way:
// foo ends at 3, the next stop is 8, and the shift of three puts X at screen column 11. At the
// right edge, 76 dots and foobar would need 82 columns, more than the 80 there are, so foo stays
// as written; 77 dots and FOO fit exactly.
const LayoutCase kCases[] = {
    {"text after replaced text follows it", {kGrow}, "foo bar", {"foobar bar"}, 0, 10},
    {"backspace into the line", {kGrow}, "foo bar\b\b\b\bX", {"foobarXbar"}, 0, 7},
    {"backspace into replaced text lands in proportion", {kGrow}, "foo\b", {"foobar"}, 0, 4},
    {"column absolute", {kGrow}, "foo bar\x1b[5GZ", {"foobar Zar"}, 0, 8},
    {"cursor back and forward", {kGrow}, "foo bar\x1b[6D\x1b[2CZ", {"foobarZbar"}, 0, 7},
    {"carriage return and overwrite", {kGrow}, "foo bar\rxyz", {"xyzbar bar"}},
    {"save and restore cursor", {kGrow}, "foo \x1b" "7bar\x1b" "8X", {"foobar Xar"}, 0, 8},
    {"save and restore with CSI s and u", {kGrow}, "foo \x1b[sbar\x1b[uX", {"foobar Xar"}},
    {"up after the screen scrolled", {kGrow}, lines_upto(30) + "foo bar\r\n\r\n\x1b[2A\x1b[5CZ", {"foobar bZr", "", ""}, 21},
    {"position after the screen scrolled", {kGrow}, lines_upto(30) + "foo bar\r\n\x1b[23;5HZ", {"foobar Zar", ""}, 22},
    {"line feed keeps the column", {kGrow}, "foo bar\x1b[4D\n\rabc\x1b[1A\x1b[3CZ", {"foobar baZ", "abc"}},
    {"the row below keeps its own columns", {kGrow}, "foo bar\r\nabcdefgh\x1b[1A\r\n\x1b[4CZ", {"foobar bar", "abcdZfgh"}},
    {"shrinking rule and a tab", {{"/home/user/project", "~p"}}, "/home/user/project\tX", {"~p      X"}, 0, 9},
    // A tab stop counts in the program's columns, like every other move on a row with replaced text.
    {"tab after replaced text", {kGrow}, "foo\tX", {"foobar     X"}},
    {"wide replacement", {{"ab", "日本"}}, "ab cd\b\b\bX", {"日本Xcd"}},
    {"regular expression with groups", {{"(\\w+)@(\\w+)", "$2:$1", true}}, "user@host done\x1b[11GD", {"host:user Done"}},
    {"insert characters after replaced text", {kGrow}, "foo bar\r\x1b[4C\x1b[2@ZZ", {"foobar ZZbar"}},
    {"delete a character after replaced text", {kGrow}, "foo bar\x1b[5G\x1b[P", {"foobar ar"}},
    {"delete the replaced text", {kGrow}, "foo bar\r\x1b[3P", {" bar"}, 0, 0},
    {"erase the replaced text", {kGrow}, "foo bar\r\x1b[3X", {"       bar"}},
    {"erase to end of line then rewrite", {kGrow}, "foo bar\r\x1b[Kabc\x1b[2GZ", {"aZc"}},
    {"two rules in order", {{"a", "bb"}, {"bb", "c"}}, "a-a\x1b[3GZ", {"c-Z"}},
    {"growth at the right edge falls back", {kGrow}, std::string(76, '.') + "foo", {std::string(76, '.') + "foo"}},
    {"equal width at the right edge applies", {{"foo", "FOO"}}, std::string(77, '.') + "foo", {std::string(77, '.') + "FOO"}},
    {"the alternate screen is never rewritten", {kGrow}, "foo\x1b[?1049hfoo\bX", {"      foX"}, 0, 9},
    {"leaving the alternate screen restores the map", {kGrow}, "foo bar\x1b[?1049h\x1b[Hfoo\x1b[?1049l\x1b[5GZ", {"foobar Zar"}},
    {"text wrapping on a row with replaced text", {kGrow}, "foo\x1b[m " + std::string(80, 'x') + "\r\nend", {"foobar " + std::string(73, 'x'), "xxxxxxx", "end"}},
    {"a device status report resynchronises", {kGrow}, "foo bar\x1b[6n\bZ", {"foobar baZ"}},
};

// Transforms all the cases first and renders them in one call. Results are matched to cases by
// index, so the jobs must be added in the order of the table.
TEST(Layout, ReplacedTextAndTheCursorLandWhereTheProgramMeant) {
  std::vector<bq::test::ScreenJob> jobs;
  for (const auto& c : kCases) {
    // The size given here has to agree with the one in the job below: the transformer decides on
    // wrapping and scrolling from it, and the emulator must do so at the same places.
    Harness h(c.rules, {static_cast<std::uint16_t>(c.cols), 24});
    jobs.push_back({c.cols, 24, {h.feed_screen(c.program)}});
  }
  auto screens = bq::test::render_screens(jobs);
  ASSERT_TRUE(screens.has_value()) << screens.error();
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    const auto& screen = (*screens)[i];
    // Rows are compared as whole strings, so leftovers of replaced text to the right of the
    // expected text fail the case too.
    for (std::size_t r = 0; r < c.expected.size(); ++r) {
      EXPECT_EQ(screen.lines[static_cast<std::size_t>(c.first_row) + r], c.expected[r]) << c.name << "\n" << bq::test::describe(screen);
    }
    if (c.cursor_x >= 0) {
      EXPECT_EQ(screen.cursor_x, c.cursor_x) << c.name << "\n" << bq::test::describe(screen);
    }
  }
}

}  // namespace
}  // namespace bq::terminal_transform::test
