// Display widths and UTF-8 decoding as the front end's terminal emulator does them.
#include <gtest/gtest.h>

#include "support/screen_model.hpp"
#include "terminal_transform/display_width.hpp"

namespace bq::terminal_transform {
namespace {

// Walks the emulator's width ranges with both ends included, so a range of one code point is
// checked too. ASSERT_TRUE stops the test when the ranges can't be had, since dereferencing an
// empty result would be undefined.
TEST(DisplayWidth, EveryCodePointMatchesTheEmulator) {
  const auto ranges = bq::test::emulator_widths();
  ASSERT_TRUE(ranges.has_value()) << ranges.error();
  int mismatches = 0;
  for (const auto& r : *ranges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      // The count goes up for each mismatch, but only the first ten are printed; the check after
      // the loop still fails with the full total.
      if (char_width(c) != r.width && ++mismatches <= 10) ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << ": " << char_width(c) << " here, " << r.width << " in the emulator";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// advance() returns the columns a run adds. The counter's argument is the width of the character
// before the run, so a combining mark at the start of a run adds nothing when there is one to
// join, and takes a cell when there is none.
TEST(DisplayWidth, CombiningCharactersJoinTheOneBefore) {
  EXPECT_EQ(WidthCounter().advance("e\xcc\x81"), 1u);      // e + combining acute
  EXPECT_EQ(WidthCounter().advance("\xcc\x81"), 1u);       // nothing to join: a cell of its own
  EXPECT_EQ(WidthCounter(2).advance("\xcc\x81"), 0u);      // joins the wide character of the run before
  EXPECT_EQ(WidthCounter().advance("日本"), 4u);
  // The literal is split because a hex escape takes as many hex digits as follow it: joined up,
  // the b would become part of the escape.
  EXPECT_EQ(WidthCounter().advance("a\xff" "b"), 2u);      // a malformed byte is dropped
  EXPECT_EQ(WidthCounter().advance("\xef\xbb\xbf" "a"), 1u);  // so is a byte order mark
}

// An invalid step covers the bytes read before the one that broke the sequence. For c3 followed by
// "(" the length is 1, so the parenthesis is decoded next as a character of its own.
TEST(DisplayWidth, DecodingResumesLikeTheEmulator) {
  struct Case {
    const char* text;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"\xc3\xa9", 2, true},  {"\xe6\x97\xa5", 3, true}, {"\xf0\x9f\x98\x80", 4, true},
      {"\xc3(", 1, false},    {"\xe6\x97(", 2, false},   {"\xc1\xbf", 1, false},  // overlong: only the starter
      {"\xed\xa0\x80", 3, false},  // a surrogate
      {"\x80", 1, false},     {"\xff", 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Step step = decode_utf8(c.text, 0);
    EXPECT_EQ(step.length, c.length) << c.text;
    EXPECT_EQ(step.valid, c.valid) << c.text;
  }
  // Counts the bytes at the end that later input could still complete: e6 97 lacks its third byte,
  // so 2. A lone continuation byte can't start a character, so it gives 0.
  EXPECT_EQ(incomplete_utf8_tail("ab\xe6\x97"), 2u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xe6\x97\xa5"), 0u);
  EXPECT_EQ(incomplete_utf8_tail("ab\xf0"), 1u);
  EXPECT_EQ(incomplete_utf8_tail("ab\x80"), 0u);
}

// Compares both scans with plain loops over short strings from a random start. The seed is fixed,
// so a failing round comes back on the next run.
TEST(DisplayWidth, WordAtATimeScansAgreeWithByteByByte) {
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const unsigned char interesting[] = {0x00, 0x07, 0x1b, 0x1f, 0x20, 0x41, 0x7e, 0x7f, 0x80, 0x9b, 0xc3, 0xff};
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(next() % 40), 'a');
    for (auto& c : text)
      c = static_cast<char>(next() % 4 == 0 ? interesting[next() % sizeof interesting] : 0x20 + next() % 0x5F);
    // An empty text gets offset 0, as a remainder by zero is undefined.
    const std::size_t from = text.empty() ? 0 : next() % text.size();
    std::size_t printable = from;
    while (printable < text.size() && static_cast<unsigned char>(text[printable]) >= 0x20 && static_cast<unsigned char>(text[printable]) <= 0x7e) ++printable;
    // Unlike the printable scan, this one runs on over bytes from 0x80 up and stops just at those
    // below 0x20 and at 0x7f. Both loops end at text.size() when nothing stops them.
    std::size_t control = from;
    while (control < text.size() && static_cast<unsigned char>(text[control]) >= 0x20 && static_cast<unsigned char>(text[control]) != 0x7f) ++control;
    ASSERT_EQ(end_of_printable_ascii(text, from), printable) << round;
    ASSERT_EQ(find_control(text, from), control) << round;
  }
}

}  // namespace
}  // namespace bq::terminal_transform
