#include <gtest/gtest.h>

#include <fmt/format.h>

#include "panes/log_export/log_renderer.hpp"
#include "unit/panes/log_export/render_support.hpp"

namespace bq::panes {
namespace {

using render_support::html_page;
using render_support::render;
using render_support::render_pieces;

struct RenderCase {
  const char* name;
  std::string input;
  std::string expected;
};

// A character-set designation (ESC ( B is the reset curses programs write) leaves nothing behind in
// either form; the same text for both.
std::vector<RenderCase> designation_cases() {
  return {
      {"ESC ( B between words", "Tasks:\x1b(B 218 \x1b(Btotal", "Tasks: 218 total"},
      {"every designator", "\x1b(0a\x1b)Bb\x1b*Bc\x1b+Bd\x1b-Ae\x1b.Af\x1b/Ag", "abcdefg"},
      {"a reset after the reset", "\x1b[7mtop\x1b(B\x1b[m-\x1b(B\x1b[m", "top-"},
      {"an intermediate byte before the final", "\x1b(%5x", "x"},
      {"no final byte keeps what follows", "a\x1b(\nb", "a\nb"},
      {"cut off at the end", "ok\x1b(", "ok"},
  };
}

// Every case is also fed in two pieces, cut at every byte, and must render the same.
template <class Renderer>
void check_cases(const std::vector<RenderCase>& cases, std::string (*wrap)(std::string_view)) {
  for (const auto& c : cases) {
    const std::string expected = wrap ? wrap(c.expected) : c.expected;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render<Renderer>(c.input), expected);
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      const std::string_view all(c.input);
      ASSERT_EQ(render_pieces<Renderer>({all.substr(0, cut), all.substr(cut)}), expected) << "cut at " << cut;
    }
  }
}

TEST(TextRender, LineEmulation) {
  const std::vector<RenderCase> cases = {
      {"carriage return overwrites", "abc\rX", "Xbc"},
      {"backspace moves left", "abc\b\bX", "aXc"},
      {"backspace stops at column 0", "\b\b\bab", "ab"},
      {"tab to the next multiple of 8", "a\tb", "a       b"},
      {"tab blanks what it passes", "L\nabcdefghij\r\tX", "L\n        Xj"},
      {"cursor left then erase to end", "abc\x1b[2D\x1b[K", "a"},
      {"erase to start blanks past the end", "abc\x1b[1K", ""},
      {"erase to start keeps the rest", "L\nabcdef\x1b[3D\x1b[1Kx", "L\n   xef"},
      {"erase whole line", "abc\x1b[2Kxy", "xy"},
      {"erase whole line moves the cursor home", "L\nabc\x1b[2K\x1b[3Cx", "L\n   x"},
      {"leading blank lines and indentation go", "\n\n   \n  hello\nworld", "hello\nworld"},
      {"trailing blank lines stay", "a\n\n\n", "a\n\n\n"},
      {"CR LF becomes LF", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"trailing spaces of a line go", "a   \nb  ", "a\nb"},
      {"colours and titles leave nothing", "\x1b]0;title\x07\x1b[1;31mred\x1b[0m plain", "red plain"},
      {"title ended by ESC backslash", "\x1b]2;t\x1b\\ok", "ok"},
      {"cursor right pads", "L\n\x1b[5CX", "L\n     X"},
      {"leading padding goes with the leading spaces", "\x1b[5CX", "X"},
      {"cursor right by zero stays", "ab\x1b[0CX", "abX"},
      {"cursor right default is one", "a\x1b[Cb", "a b"},
      {"absolute column", "abcdef\x1b[3GX", "abXdef"},
      {"absolute column zero is column one", "abc\x1b[0GX", "Xbc"},
      {"first numeric piece counts", "abcdef\x1b[;2DX", "abcdXf"},
      {"private marks are skipped", "abc\x1b[?2DX", "aXc"},
      {"other control characters are dropped", std::string("a\x01\x7f\x07") + '\0' + "b", "ab"},
      {"ESC pair is dropped", "a\x1b" "7b\x1b" "8c", "abc"},
      {"ESC at the end is dropped", "abc\x1b", "abc"},
      {"wide characters take two cells each", "\xe6\x97\xa5\xe6\x9c\xac\rX", "X \xe6\x9c\xac"},
      {"invalid UTF-8 becomes U+FFFD", "a\xff" "b\xe6\x97" "c", "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"},
      {"split character before a sequence", "\xe6\x97\x1b[31mz", "\xef\xbf\xbdz"},
      {"C1 characters are printable", "a\xc2\x85" "b", "a\xc2\x85" "b"},
      {"unfinished sequence at the end is dropped", "done\x1b[12", "done"},
      {"unfinished title at the end is dropped", "done\x1b]0;never ends", "done"},
  };
  check_cases<TextRenderer>(cases, nullptr);
  check_cases<TextRenderer>(designation_cases(), nullptr);
}

TEST(TextRender, CursorMovesAreCappedButLongLinesAreKept) {
  // A huge move pads only up to the cap.
  const std::string far = render<TextRenderer>("L\n\x1b[18446744073709551615CX");
  EXPECT_EQ(far, "L\n" + std::string(TextRenderer::kMaxPadColumn, ' ') + "X");
  // A parameter too big for 64 bits counts as absent: the default 1 applies.
  EXPECT_EQ(render<TextRenderer>("a\x1b[99999999999999999999999Cb"), "a b");
  EXPECT_EQ(render<TextRenderer>("L\n\x1b[99999999999999999999999999G\x1b[3CX"), "L\n   X");
  // A printed line longer than the cap may be crossed by moves; nothing is lost.
  const std::string longline(TextRenderer::kMaxPadColumn + 100, 'x');
  EXPECT_EQ(render<TextRenderer>(longline + "\x1b[1GA\x1b[" + std::to_string(TextRenderer::kMaxPadColumn + 50) + "GB"),
            "A" + longline.substr(1, TextRenderer::kMaxPadColumn + 48) + "B" +
                longline.substr(TextRenderer::kMaxPadColumn + 50));
  // A line that reaches the cell cap wraps instead of growing without bound.
  const std::string huge(TextRenderer::kMaxLineCells + 3, 'y');
  EXPECT_EQ(render<TextRenderer>(huge), std::string(TextRenderer::kMaxLineCells, 'y') + "\nyyy");
}

TEST(HtmlRender, ColoursAndEscaping) {
  const std::vector<RenderCase> cases = {
      {"bold red then reset", "\x1b[1;31mA\x1b[0mB", "<span style=\"color:#cd3131;font-weight:700;\">A</span>B"},
      {"empty parameters reset", "\x1b[31mA\x1b[mB\x1b[32mC\x1b[;mD",
       "<span style=\"color:#cd3131;\">A</span>B<span style=\"color:#0dbc79;\">C</span>D"},
      {"38;5;31 reads 31 as a code", "\x1b[38;5;31mA", "<span style=\"color:#cd3131;\">A</span>"},
      {"unknown codes still reopen the span", "\x1b[31mA\x1b[38;5;196mB",
       "<span style=\"color:#cd3131;\">A</span><span style=\"color:#cd3131;\">B</span>"},
      {"bright colours and backgrounds", "\x1b[97;41mF\x1b[30;102mP\x1b[39;49mN",
       "<span style=\"color:#ffffff;background-color:#cd3131;\">F</span>"
       "<span style=\"color:#000000;background-color:#23d18b;\">P</span>N"},
      {"22 clears bold, 39 the colour", "\x1b[1;34mA\x1b[22mB\x1b[39mC",
       "<span style=\"color:#2472c8;font-weight:700;\">A</span><span style=\"color:#2472c8;\">B</span>C"},
      {"plus sign and leading zeros", "\x1b[+01;0031mA", "<span style=\"color:#cd3131;font-weight:700;\">A</span>"},
      {"out of range and junk pieces are skipped", "\x1b[65536;-1;+;31mA\x1b[65535mB",
       "<span style=\"color:#cd3131;\">A</span><span style=\"color:#cd3131;\">B</span>"},
      {"reserved characters", "<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"a tab moves to the next multiple of 8, the bell stays", "a\tb\x07c\n", "a       b\x07c\n"},
      {"a tab pads only what follows it", "ab\t\n", "ab\n"},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"other sequences vanish", "\x1b[2J\x1b]0;t\x07x\x1b[5Ay\x1b[3Hz", "xyz"},
      {"invalid UTF-8", "\xc3(", "\xef\xbf\xbd("},
  };
  check_cases<HtmlRenderer>(cases, [](std::string_view body) { return html_page(body); });
  check_cases<HtmlRenderer>(designation_cases(), [](std::string_view body) { return html_page(body); });
}

// A browser draws a lone CR as a line break; the screen sends the text after it over the line, and
// backspaces, cursor moves and erases act on that line as they did on the screen.
TEST(HtmlRender, LoneCarriageReturnOverwritesTheLine) {
  const std::vector<RenderCase> cases = {
      {"tab line overwritten from its start", "tab\there\rTAB\n", "TAB     here\n"},
      {"a tab passes over text and leaves it", "abcdefghij\r\tX", "abcdefghXj"},
      {"progress redrawn in place", "0%\r50%\r100%\r\ndone", "100%\r\ndone"},
      {"CR CR LF is one line break", "$ ls\r\r\nfile\r\r\n", "$ ls\r\nfile\r\n"},
      {"CR after a sequence", "\x1b[?2004l\r\rout\n", "out\n"},
      {"a lone CR at the end goes", "abc\r", "abc"},
      {"the rest of the line keeps its colour", "\x1b[31mabcdef\x1b[0m\rXY",
       "XY<span style=\"color:#cd3131;\">cdef</span>"},
      {"the new text takes its own colour", "abc\r\x1b[32mX", "<span style=\"color:#0dbc79;\">X</span>bc"},
      {"a colour change between CR and LF", "\x1b[31mred\r\x1b[0m\nplain",
       "<span style=\"color:#cd3131;\">red</span>\r\nplain"},
      {"overwritten characters are escaped when shown", "<a&b>\r&\"", "&amp;&quot;&amp;b&gt;"},
      {"wide characters take two cells each", "\xe6\x97\xa5\xe6\x9c\xac\rX", "X \xe6\x9c\xac"},
      {"sequences between do not end the line", "top\x1b(B\x1b[m\rT", "Top"},
      {"backspaces move back", "abc\b\bX\b\b\bY", "YXc"},
      {"cursor left, erase and retype", "abcdef\x1b[3D\x1b[KXYZ", "abcXYZ"},
      {"absolute column", "abcdef\x1b[3GX", "abXdef"},
      {"moving right pads with plain spaces", "\x1b[31mab\x1b[3Cc",
       "<span style=\"color:#cd3131;\">ab</span>   <span style=\"color:#cd3131;\">c</span>"},
      {"CR then erase whole line", "Working...\r\x1b[2KDone\r\n", "Done\r\n"},
      {"CR then erase to the end", "Working...\r\x1b[KDone", "Done"},
      {"CR then erase, then LF", "50%\r\x1b[K\nnext", "\nnext"},
      {"erase to the end at the cursor", "abcdef\rXY\x1b[K", "XY"},
      {"erase to the start blanks up to the cursor", "abcdef\rXY\x1b[1K", "   def"},
      {"erased cells are plain", "\x1b[41mab\rX\x1b[1K", "  "},
  };
  check_cases<HtmlRenderer>(cases, [](std::string_view body) { return html_page(body); });
}

TEST(HtmlRender, LinesAndMovesAreBounded) {
  // A line that reaches the cell cap is written as it stands: a CR after that overwrites only the
  // part that came after.
  const std::string huge(HtmlRenderer::kMaxLineCells + 3, 'y');
  // A huge move pads only up to the text form's cap.
  EXPECT_EQ(render<HtmlRenderer>("\x1b[18446744073709551615CX"), html_page(std::string(TextRenderer::kMaxPadColumn, ' ') + "X"));
  EXPECT_EQ(render<HtmlRenderer>(huge + "\rX"), html_page(std::string(HtmlRenderer::kMaxLineCells, 'y') + "Xyy"));
}

// On a screen of a known width: a clear of the screen keeps what it showed (the page keeps it in its
// scrollback too), and a log that ends inside a full-screen program ends with the normal screen.
TEST(Render, ScreensKeepWhatAClearErased) {
  for (const std::size_t columns : {std::size_t{80}, std::size_t{20}}) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(render<TextRenderer>("one\r\ntwo\x1b[H\x1b[2Jthree\x1b[3J\r\n", columns), "one\ntwo\nthree");
    EXPECT_EQ(render<HtmlRenderer>("\x1b[31mone\x1b[H\x1b[2J\x1b[0mtwo", columns),
              html_page("<span style=\"color:#cd3131;\">one</span>\ntwo"));
    EXPECT_EQ(render<TextRenderer>("shell\r\n\x1b[?1049h\x1b[Hediting", columns), "shell");
  }
}

TEST(Render, UnterminatedSequencesSwallowOnlyTheirIntroducer) {
  // Far from the end of the log, a sequence whose end never comes is no sequence: the text after the
  // introducer is kept.
  std::string filler;
  while (filler.size() <= EscapeScanner::kMaxOscBody + 16) filler += "kkkkkkk\n";
  EXPECT_EQ(render<TextRenderer>("a\x1b]0;title without end " + filler), "a0;title without end " + filler);
  const std::string digits(EscapeScanner::kMaxCsiParams + 1, '1');
  EXPECT_EQ(render<TextRenderer>("a\x1b[" + digits + "\nrest"), "a" + digits + "\nrest");
  EXPECT_EQ(render<HtmlRenderer>("\x1b[" + digits + "<"), html_page(digits + "&lt;"));
  // At the bound it is still a sequence.
  const std::string max_digits(EscapeScanner::kMaxCsiParams, '1');
  EXPECT_EQ(render<TextRenderer>("a\x1b[" + max_digits + "mb"), "ab");
}

}  // namespace
}  // namespace bq::panes
