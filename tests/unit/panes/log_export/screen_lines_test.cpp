// The decoded exports against the screen: the front end's own terminal emulator is given the same
// bytes, and every line of the text form, and of the HTML page's text, wrapped at the terminal's width
// as the terminal wraps, must be the rows it shows. Wide characters, tabs after them, backspaces over
// them, combining marks, inserted, erased and deleted characters, and lines edited across the rows
// they wrapped into are where counting one cell per character, or one row per line, went wrong.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/panes/log_export/screen_compare.hpp"

namespace bq::panes {
namespace {

using namespace screen_compare;

// One input for the comparison. There is no expected text here: the screen model supplies the
// rows, so a new case needs just a name, which labels its failures, and the bytes.
struct ScreenCase {
  const char* name;
  std::string bytes;
  // Each entry is a byte offset into bytes and the columns from there on. The first must be at 0
  // and the offsets must rise, since screens_of starts with the first entry's columns and cuts the
  // bytes at the later ones in turn. Offsets include the three bytes of the leading "L\r\n": in
  // the first narrowed case 3 + 7 for "$ echo " + 60 makes 70, so the width drops to 40 just
  // before the first v. The rows are compared at the last entry's width.
  std::vector<LogWidth> widths = {};  // none: 80 columns throughout
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  // The count is of copies, not of bytes or cells: 36 copies of a three-byte wide character are
  // 108 bytes and 72 columns. A count of zero or less gives an empty string.
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "0123456789012…", n long.
std::string digits(std::size_t n) {
  std::string out;
  // Each cell shows its own column modulo 10, so a shifted or lost cell is visible in the rows.
  // With 90 digits on 80 columns, the first row ends in 9 and the second holds 0123456789, leaving
  // the cursor in the second row after ten cells; the cases then go up with \x1b[A to edit the
  // first row.
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

// Every case starts with a line of its own, so that the text form's dropping of leading blanks does
// not hide where a case's first line starts.
std::vector<ScreenCase> cases() {
  // Besides marking the start, this line gives the screen one of the two rows
  // expect_matches_screen demands before it compares. It also takes up the top row, which matters
  // to cases that address rows: after \x1b[H the cursor is on the L, and the reverse index there
  // pushes the L down to make room for "one". Being a std::string, it lets the literals be joined
  // with +.
  const std::string l = "L\r\n";
  // A literal is split where the text after a \x escape starts with a hex digit: "\xa5" "b" is two
  // characters, while "\xa5b" would be read as one escape too large for a char. Counts are chosen
  // against 80 columns. In the case of readline's space, "$ echo " takes 7 and 36 wide characters
  // take 72, so the space fills column 80 and the next wide character starts a new row. In "delete
  // characters", the cursor goes back from column 6 to 3 and two cells go, which leaves abcf.
  return {
      {"backspace over a wide character as readline erases it", l + "$ echo \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\b\b\x1b[K\r\n"},
      {"backspace over a wide character blanked with spaces", l + "echo \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\b\b  \b\b!"},
      {"tabs after wide characters", l + "ab\t\xe6\x97\xa5\xe6\x9c\xac\tc"},
      {"tab after a wide character at a tab stop", l + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\tx"},
      {"two backspaces over an emoji", l + "\xf0\x9f\x8e\x89\xf0\x9f\x8e\x89\b\bZ"},
      {"delete characters", l + "abcdef\x1b[3D\x1b[2P"},
      {"delete one character by default", l + "abcdef\x1b[4D\x1b[P"},
      {"delete with count 0 deletes one", l + "abc\x1b[2D\x1b[0P"},
      {"delete more than the line holds", l + "abcdef\x1b[4D\x1b[99P"},
      {"delete beyond the end of the line", l + "ab\x1b[10C\x1b[P"},
      {"delete a wide character in the middle, as readline does", l + "\xe6\x97\xa5\xe8\xaa\x9e" "abc\x1b[5D\x1b[2P" "abc\b\b\b"},
      {"delete at the left half of a wide character", l + "a\xe6\x97\xa5" "b\x1b[3D\x1b[P"},
      {"delete at the right half of a wide character", l + "x\xe6\x97\xa5" "b\r\x1b[2C\x1b[P"},
      {"delete pulls a wide character left", l + "ab\xe6\x97\xa5\xe6\x9c\xac" "c\r\x1b[P"},
      {"text over the right half of a wide character", l + "\xe6\x97\xa5\xe6\x9c\xac\r\x1b[CZ"},
      {"text over the left half of a wide character", l + "\xe6\x97\xa5\xe6\x9c\xac\rZ"},
      {"a wide character over two narrow ones", l + "abcd\r\x1b[C\xe6\x97\xa5"},
      {"a wide character over halves of two others", l + "\xe6\x97\xa5\xe6\x9c\xac\r\x1b[C\xe8\xaa\x9e"},
      {"erase to the end from the right half", l + "\xe6\x97\xa5\xe6\x9c\xac\x1b[3D\x1b[Kx"},
      {"erase to the start up to a left half", l + "\xe6\x97\xa5\xe6\x9c\xacx\r\x1b[2C\x1b[1K"},
      {"moves count columns across wide characters", l + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x1b[4GX"},
      {"a wide character after a move right", l + "\x1b[3C\xe6\x97\xa5|"},
      {"a combining mark joins the character before it", l + "e\xcc\x81x\rAB"},
      {"a combining mark joins a wide character", l + "\xe6\x97\xa5\xcc\x81x\rAB"},
      {"a combining mark after a sequence takes a cell", l + "e\x1b[m\xcc\x81x\rAB"},
      {"a combining mark at the start of a line takes a cell", l + "\xcc\x81x\rA"},
      {"a variation selector joins the emoji", l + "\xe2\x9d\xa4\xef\xb8\x8fx\rA"},
      {"an overwritten cell loses its marks", l + "e\xcc\x81x\rA"},
      {"a deleted cell takes its marks along", l + "ae\xcc\x81x\r\x1b[P"},
      {"marks move left with their cells", l + "abe\xcc\x81x\r\x1b[P"},
      {"wide text in colour", l + "\x1b[31m\xe6\x97\xa5\xe6\x9c\xac\x1b[0m\b\b\x1b[K"},
      // Insert and erase characters, insert mode and the other column moves line editors send.
      {"insert two characters at the start", l + "abcdef\r\x1b[2@XY"},
      {"insert one character by default", l + "abcdef\r\x1b[2C\x1b[@Z"},
      {"insert with count 0 inserts one", l + "abc\r\x1b[0@Z"},
      {"insert as readline does, then the character", l + "$ echo abc\x1b[2D\x1b[1@X"},
      {"insert beyond the end of the line", l + "ab\x1b[5C\x1b[3@c"},
      {"insert before a wide character", l + "a\xe6\x97\xa5" "b\r\x1b[C\x1b[2@"},
      {"insert at the right half of a wide character", l + "\xe6\x97\xa5\xe6\x9c\xac\r\x1b[C\x1b[@"},
      {"insert moves marks with their cells", l + "ae\xcc\x81x\r\x1b[2@"},
      {"erase two characters", l + "abcdef\r\x1b[2X"},
      {"erase a wide character from its right half", l + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\x1b[1C\x1b[1X"},
      {"erase up to the left half of a wide character", l + "a\xe6\x97\xa5" "b\r\x1b[2X"},
      {"erase one character by default", l + "abc\r\x1b[C\x1b[X"},
      {"erase with count 0 erases one", l + "abc\r\x1b[0X"},
      {"erase past the end of the line", l + "ab\r\x1b[10X\x1b[4Cz"},
      {"erase leaves the cursor", l + "abcdef\r\x1b[3XZ"},
      {"insert mode pushes the line right", l + "abcdef\r\x1b[4hXY\x1b[4l"},
      {"insert mode ends", l + "abc\r\x1b[4hX\x1b[4lY"},
      {"insert mode with a wide character", l + "abc\r\x1b[C\x1b[4h\xe6\x97\xa5\x1b[4l"},
      {"a private mode 4 is no insert mode", l + "abc\r\x1b[?4hX\x1b[?4l"},
      {"to a column with HPA", l + "abcdef\x1b[3`X"},
      {"forward with HPR", l + "abc\r\x1b[2aX"},
      {"zsh's erase then redraw", l + "% echo abcdef\x1b[6D\x1b[6Xxyz"},
      {"less's prompt line redrawn", l + ":\x1b[K\r\x1b[K(END)\r\x1b[K:"},
      // Lines longer than the screen: the rows they wrap into, and edits within those rows.
      {"a line wraps at the right edge", l + std::string(100, 'x') + "!"},
      {"a wide character at the right edge goes to the next row", l + std::string(79, 'a') + "\xe6\x97\xa5" "b"},
      {"readline's space at the right edge before a wide character",
       l + "$ echo " + repeat("\xe6\x97\xa5", 36) + " \x1b[K" + repeat("\xe6\x97\xa5", 9) + "end\r\n"},
      {"a space erased at the right edge before a narrow character", l + std::string(79, 'a') + " \x1b[Kb"},
      {"a character at the right edge stays through an erase", l + std::string(80, 'x') + "\x1b[KZ"},
      {"a carriage return goes to the start of the cursor's row", l + std::string(85, 'x') + "\rAB"},
      {"up into the first row, then insert", l + digits(90) + "\x1b[A\r\x1b[3C\x1b[1@Z"},
      {"delete in the first row keeps the second", l + digits(90) + "\x1b[A\r\x1b[5C\x1b[2P"},
      {"erase characters in the first row", l + digits(90) + "\x1b[A\r\x1b[5C\x1b[3X"},
      {"erase to the end of the first row only", l + digits(90) + "\x1b[A\r\x1b[70C\x1b[K"},
      {"erase the whole second row", l + digits(90) + "\x1b[2K" "ab"},
      {"a line feed within a wrapped line goes to its next row", l + digits(90) + "\x1b[A\r\nQ"},
      {"down into the second row", l + digits(90) + "\x1b[A\r\x1b[BZ"},
      {"backspace stops at the start of a row", l + std::string(80, 'x') + "y\b\bZ"},
      {"backspace with the cursor waiting at the edge", l + std::string(80, 'x') + "\bZ"},
      {"a move right with the cursor waiting at the edge", l + std::string(80, 'x') + "\x1b[CZ"},
      {"a tab stops at the last column", l + std::string(75, 'x') + "\t\tZ"},
      {"to a column within the second row", l + digits(90) + "\x1b[3GZ"},
      {"insert in the first row loses what leaves it", l + digits(90) + "\x1b[A\r\x1b[2@"},
      // String commands end where the screen ends them: an unterminated title at the next sequence.
      {"an unterminated title ends at the next sequence",
       l + "cat of a binary: \x1b]0;junk\n" + repeat("\x1b[?2004h$ echo ok\r\n\x1b[?2004l\rok\r\n", 3)},
      {"an unterminated device control string ends at the next sequence", l + "x\x1bPq#0;\x07more\x1b[1mbold\r\nnext"},
      {"CAN and SUB cancel a title", l + "a\x1b]0;t\x18" "b\x1b]2;u\x1a" "c\x1b_apc\x07d\x1b\\e"},
      // Erase in display, and the cursor moved up over earlier lines.
      {"erase below from the cursor", l + "abcdef\r\x1b[3C\x1b[J\n"},
      {"erase below clears the rows under the cursor", l + "one\r\ntwo\r\nthree\x1b[2A\r\x1b[J" "1\r\n"},
      {"a list below the command erased after completion",
       l + "% ls al\r\nalpha-1  alpha-2\r\nalpha-3\x1b[2A\r\x1b[2Cls alpha-\x1b[J\r\n" + "% ls alpha-1\r\nalpha-1\r\n"},
      {"a command redrawn over a wrapped one", l + "> " + std::string(100, 'y') + "\x1b[A\r\x1b[J> short\r\nout\r\n"},
      {"a right prompt drawn ahead of the cursor", l + "% \x1b[K\x1b[71C[rp 1]\x1b[77Dls\r\r\n"},
      {"up past the top of the screen stops there", l + "a\x1b[99AZ"},
      {"lines scrolled off the screen stay", l + repeat("row\r\n", 40) + "\x1b[20Aup"},
      {"save and restore the cursor", l + "abc\x1b" "7\r\nline\x1b" "8X\x1b[sY\x1b[uZ"},
      {"delete and insert lines", l + "1\r\n2\r\n3\r\n4\x1b[2A\x1b[M\x1b[L" "new"},
      {"a scroll region keeps the row below it", l + "\x1b[1;5r\x1b[5;1H" + repeat("s\r\n", 8) + "\x1b[r\x1b[7;1Hstatus"},
      {"reverse index at the top scrolls down", l + "two\x1b[H\x1bMone"},
      {"a full-screen program leaves the normal screen as it was",
       l + "before\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen\r\nmore\x1b[?1049lafter\r\n"},
      {"the alternate screen without saving the cursor", l + "x\x1b[?47hgone\x1b[?47ly"},
      {"no wrap when autowrap is off", l + "\x1b[?7l" + std::string(90, 'n') + "E\x1b[?7h"},
      {"a colour change with a private marker is no colour", l + "\x1b[>4;1mplain\x1b[?u"},
      // A change of width in the middle of a line: the line wraps anew, once.
      {"narrowed in the middle of a line", l + "$ echo " + std::string(60, 'w') + repeat("v", 30) + "\r\n$ ", {{0, 80}, {70, 40}}},
      {"widened in the middle of a wrapped line", l + "$ " + std::string(70, 'w') + "v\r\n", {{0, 40}, {60, 80}}},
      {"narrowed with wide characters", l + repeat("\xe6\x97\xa5", 30) + "end\r\n", {{0, 80}, {40, 15}}},
  };
}

TEST(ExportMatchesScreen, WideCharactersTabsMarksAndDeletes) {
  const auto all = cases();
  std::vector<Stream> streams;
  // Streams keep the order of the cases, so one index serves the case, its stream and its screen
  // below.
  for (const auto& c : all) streams.push_back({c.bytes, c.widths});
  // All streams go to the model in one call. If that call fails, screens_of records the failure
  // and still returns one default screen per stream, so the indexing below stays in range.
  const auto screens = screens_of(streams);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    // An ASSERT inside this helper leaves just the helper, so the loop goes on to the next case.
    // For each case it renders both forms again with the stream cut at every offset from 1 to its
    // end, which also splits escape sequences and multi-byte characters between two pushes. A case
    // of 200 bytes thus means 400 more renders of 200 bytes each: the work grows with the square
    // of the length, so long cases are costly.
    expect_matches_screen(streams[i], screens[i]);
  }
}

}  // namespace
}  // namespace bq::panes
