// A text from outside stays one diagnostic line that shows what it holds: nothing in it can break
// the line, move the cursor, or turn the text's direction round on the reader's terminal.
#include <gtest/gtest.h>

#include "base/one_line.hpp"

namespace bq::base {
namespace {

TEST(OneLine, EscapesWhatCouldBreakOrHideTheLine) {
  struct Case { const char* name; std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"plain text", "host-1 ok", "host-1 ok"},
      {"other scripts", "日本語 ✓ éa", "日本語 ✓ éa"},
      {"line breaks and tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"escape and delete", "\x1b[31m\x7f", "\\x1b[31m\\x7f"},
      {"backslash", "a\\n", "a\\\\n"},
      {"C1 control sequence introducer", "\xc2\x9b" "31m", "\\u009b31m"},
      {"next line", "a\xc2\x85" "b", "a\\u0085b"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      {"right-to-left override", "file\xe2\x80\xae" "txt.exe", "file\\u202etxt.exe"},
      {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "\\u2066x\\u2069\\u200f"},
      {"bytes that are not UTF-8", "a\xff\xc2", "a\\xff\\xc2"},
      {"a cut sequence before text", "\xe2\x80z", "\\xe2\\x80z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(one_line(c.in), c.out);
  }
}

// A complaint from scp or a shell shows its words and its lines, never its line ends as escapes.
TEST(MessageLines, KeepsLinesDropsTrailingBreaksAndShowsNoControlRaw) {
  struct Case { const char* name; std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"one line with CR LF", "scp: /r/x.txt: No such file or directory\r\n", "scp: /r/x.txt: No such file or directory"},
      {"two lines, LF", "scp: a: denied\nscp: failed to upload\n", "scp: a: denied\nscp: failed to upload"},
      {"two lines, CR LF, trailing blanks", "first  \r\nsecond\t\r\n\r\n", "first\nsecond"},
      {"a lone CR ends a line", "50%\rdone", "50%\ndone"},
      {"blank lines around and between", "\n\n  \nword\n\n\nnext\n \n", "word\nnext"},
      {"indentation stays", "usage:\n  cp a b", "usage:\n  cp a b"},
      {"tab inside becomes a blank", "a\tb", "a b"},
      {"escape and delete escaped", "\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"C1 and format characters escaped", "a\xc2\x9b" "b\xe2\x80\xae", "a\\u009bb\\u202e"},
      {"Unicode line separators end lines", "a\xe2\x80\xa8" "b\xc2\x85" "c", "a\nb\nc"},
      {"bytes that are not UTF-8", "bad\xff name", "bad\xef\xbf\xbd name"},
      {"backslashes are words", "C:\\dir\\n", "C:\\dir\\n"},
      {"nothing but breaks", "\r\n\n\r", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_lines(c.in), c.out);
  }
}

// What a server said, shown on a terminal: its controls as escapes, backslashes as they are (so a text
// shown so already comes out the same), and a long text cut, never inside an escape, with a mark.
TEST(ShownWords, EscapesControlsKeepsBackslashesAndCutsWithAMark) {
  struct Case { const char* name; std::string in; std::size_t limit; std::string out; };
  const Case cases[] = {
      {"plain words", "Bye for now", 512, "Bye for now"},
      {"a retitle, a clear and a fake prompt", "\x1b]0;PWNED\a\x1b[2J\x1b[H\x1b[41mFAKE PROMPT $", 512,
       "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[H\\x1b[41mFAKE PROMPT $"},
      {"line breaks", "one\r\ntwo", 512, "one\\r\\ntwo"},
      {"C1 and direction marks", "a\xc2\x9b" "b\xe2\x80\xae", 512, "a\\u009bb\\u202e"},
      {"bytes that are not UTF-8", "a\xff", 512, "a\\xff"},
      {"backslashes stay", "C:\\dir \\x1b", 512, "C:\\dir \\x1b"},
      {"exactly the limit", std::string(8, 'x'), 8, std::string(8, 'x')},
      {"one past the limit", std::string(9, 'x'), 8, std::string(8, 'x') + "…"},
      {"characters, not bytes", "日本語です", 3, "日本語…"},
      {"an escape is not split", "abcdef\x1b", 8, "abcdef…"},
      {"100 KB", std::string(100 * 1024, 'y'), 512, std::string(512, 'y') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = shown_words(c.in, c.limit);
    EXPECT_EQ(shown, c.out);
    EXPECT_EQ(shown_words(shown, c.limit), shown) << "shown twice, it changed";
  }
}

}  // namespace
}  // namespace bq::base
