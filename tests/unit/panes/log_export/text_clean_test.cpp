/*
 * Runs tables of byte strings through three text filters: one drops terminal escape sequences, one
 * replaces characters that a file name should not hold, and one decodes UTF-8. The first two take
 * a whole string at once, while the decoder keeps state between feeds and needs a closing flush.
 * SCOPED_TRACE puts the row into a failure message.
 */
#include <gtest/gtest.h>

#include "panes/log_export/text_clean.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {
namespace {

// Input bytes are widened one by one, so C3 A9 comes out as two characters of two bytes each. A
// short sequence cut off by the end is dropped whole, but one that runs on for 2000 digits is
// given up: ESC and the bracket go and the digits stay as text.
TEST(StripControlSequences, Cases) {
  struct Case { const char* name; std::string in; std::string out; };
  const Case cases[] = {
      {"colour, CR and LF", "\x1b[32mok\r\n", "ok \n"},
      {"each byte of UTF-8 is a character", "\xc3\xa9", "\xc3\x83\xc2\xa9"},
      {"title and hyperlink go", "\x1b]0;t\x07" "a\x1b]8;;u\x1b\\b", "ab"},
      {"other controls stay", "a\tb\x08\x07", "a\tb\x08\x07"},
      {"ESC pair goes", "a\x1b" "Mb", "ab"},
      {"ESC at the end", "100%\x1b", "100%"},
      {"an unfinished sequence at the end goes", "45%\x1b[1", "45%"},
      {"an overlong sequence loses only its introducer", "a\x1b[" + std::string(2000, '1') + "b",
       "a" + std::string(2000, '1') + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_control_sequences(c.in), c.out);
  }
}

// Replacement works on characters, not bytes: C2 85 becomes one underscore, while C2 A0, with the
// same lead byte, stays.
TEST(SanitizeFileName, Cases) {
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {"web01: prod?", "web01_ prod_"},
      {"plain-name_1.log", "plain-name_1.log"},
      {"a\"b*c/d<e>f\\g|h", "a_b_c_d_e_f_g_h"},
      {"tab\there", "tab_here"},
      {"c1\xc2\x85x", "c1_x"},             // U+0085
      {"del\x7f", "del_"},
      {"\xc2\xa0nbsp \xe6\x97\xa5", "\xc2\xa0nbsp \xe6\x97\xa5"},  // U+00A0 and wide characters stay
      {"  spaced  ", "  spaced  "},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_file_name(c.in), c.out);
  }
}

// A broken sequence gives one U+FFFD for its longest valid beginning: E6 97 before x gives one,
// but E0 80 AF gives three, since 80 cannot follow E0.
TEST(Utf8Decoder, MaximalSubpartsAndSplitInput) {
  struct Case { const char* name; std::string in; std::u32string out; };
  const Case cases[] = {
      {"ascii and CJK", "a\xe6\x97\xa5", U"a\u65e5"},
      {"four bytes", "\xf0\x9f\x98\x80", U"\U0001F600"},
      {"stray continuation", "\x80x", U"\ufffdx"},
      {"truncated three-byte then ASCII", "\xe6\x97x", U"\ufffdx"},
      {"overlong two-byte", "\xc0\xaf", U"\ufffd\ufffd"},
      {"overlong three-byte", "\xe0\x80\xaf", U"\ufffd\ufffd\ufffd"},
      {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"truncated at the end", "ok\xf0\x9f\x98", U"ok\ufffd"},
      {"new lead inside a sequence", "\xe6\xe6\x97\xa5", U"\ufffd\u65e5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both ends are included, so an empty feed on either side is tried too.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      Utf8Decoder decoder;
      std::u32string got;
      auto on_char = [&](char32_t ch) { got += ch; };
      decoder.feed(std::string_view(c.in).substr(0, cut), on_char);
      decoder.feed(std::string_view(c.in).substr(cut), on_char);
      // Without the flush, the unfinished F0 9F 98 after "ok" would never be reported.
      decoder.flush(on_char);
      ASSERT_EQ(got, c.out) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace bq::panes
