// Streams made of random pieces of terminal output, at random cuts: without rules the output is the
// input; with rules nothing breaks and what is held back stays bounded.
#include <gtest/gtest.h>

#include "unit/terminal_transform/transform_harness.hpp"

namespace bq::terminal_transform::test {
namespace {

// Some pieces are unfinished on purpose, such as an escape alone or two bytes of a three-byte
// character, and run together with whatever piece comes next. Escapes before D, E, 7, 8 or c are
// written as separate literals, since those are hex digits and would be read as part of the
// escape.
const char* const kPieces[] = {
    "hello", "foo", "bar baz", " ", "日本語", "e\xcc\x81", "\xff", "\xe6\x97", "\r", "\n", "\b", "\t", "\x07",
    "\x1b[A", "\x1b[5A", "\x1b[B", "\x1b[3C", "\x1b[2D", "\x1b[E", "\x1b[F", "\x1b[10G", "\x1b[H", "\x1b[5;10H",
    "\x1b[d", "\x1b[4d", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J", "\x1b[?J",
    "\x1b[2@", "\x1b[P", "\x1b[3X", "\x1b[L", "\x1b[2M", "\x1b[S", "\x1b[T", "\x1b[5;20r", "\x1b[r", "\x1b[s",
    "\x1b[u", "\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1b" "E", "\x1b" "M", "\x1b" "H", "\x1b[g", "\x1b[3g", "\x1b[4h",
    "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h", "\x1b[?6l", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h",
    "\x1b[?47l", "\x1b[6n", "\x1b[2b", "\x1b[1;31m", "\x1b[0m", "\x1b(B", "\x1b#8", "\x1b]0;title\x07",
    "\x1b]8;;http://x\x1b\\", "\x1bPq#0\x1b\\", "\x1b[12", "\x1b", "\x1b[1\n2A", "\x1b[!p", "\x1b[ q", "\x1b" "c",
    "\x18", "\x1b[99999999999999A", "\x1b[Z", "\x1b[I",
};

// The seed is taken by reference and left advanced, so each call goes on with the sequence and a
// run repeats exactly from its starting value. The result may hold fewer pieces than asked for, as
// a skipped one isn't replaced.
std::string random_stream(std::uint32_t& seed, std::size_t pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The shift drops the low bits, which in a generator of this kind repeat after very few steps.
    const std::string_view piece = kPieces[(seed >> 8) % std::size(kPieces)];
    // Two erases of the display with nothing between them come out as one.
    if (piece == "\x1b[2J" && out.ends_with(piece)) continue;
    out += piece;
  }
  return out;
}

TEST(RandomStreams, WithoutRulesTheOutputIsTheInput) {
  std::uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    const std::string stream = random_stream(seed, 60);
    // With true, the erase of the scrollback would be taken out of the output and the comparison
    // with the input would fail.
    Harness h({}, {40, 10}, /*ignore_scrollback_clear=*/false);
    std::string out;
    for (std::size_t at = 0; at < stream.size();) {
      seed = seed * 1103515245u + 12345u;
      // At least 1, so the loop moves on. The last cut may reach past the end: substr stops there,
      // and `at` then ends the loop.
      const std::size_t n = 1 + (seed >> 8) % 24;
      out += h.feed_screen(std::string_view(stream).substr(at, n));
      at += n;
    }
    out += h.feed_screen("\x1b[m");  // completes anything still held back
    EXPECT_EQ(out, stream + "\x1b[m") << "round " << round;
  }
}

// The exact output isn't checked here, just limits that must hold after each read. The rules
// include the awkward kinds: growth, shrinking, an empty replacement, and a pattern that matches
// the empty string.
TEST(RandomStreams, WithRulesNothingBreaks) {
  std::uint32_t seed = 11;
  const std::vector<RuleSpec> rules = {{"foo", "foobarbaz"}, {"hello", "hi"}, {"a", ""}, {"日本", "x"},
                                       {"(b)(a)?", "$2$1$1", true}, {"\\s+", " ", true}, {"x*", "-", true}};
  for (int round = 0; round < 300; ++round) {
    const std::string stream = random_stream(seed, 80);
    // Widths run from 10 to 59 and heights from 3 to 22. Every seventh round has height 0, which
    // stands for an unknown height.
    Harness h(rules, {static_cast<std::uint16_t>(10 + round % 50), static_cast<std::uint16_t>(round % 7 == 0 ? 0 : 3 + round % 20)});
    for (std::size_t at = 0; at < stream.size();) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t n = 1 + (seed >> 8) % 32;
      // In every fifth round the pane changes size once half the stream has been fed, so maps and
      // cursor built for the old size meet the new one.
      if (round % 5 == 0 && at > stream.size() / 2) h.size_cell->store({30, 8});
      const auto chunks = h.feed(std::string_view(stream).substr(at, n));
      // A chunk without data is allowed just when it carries the erase flag.
      for (const auto& chunk : chunks) EXPECT_TRUE(chunk.clear_screen || !chunk.data.empty());
      EXPECT_LE(h.transformer.held_bytes(), SequenceScanner::kMaxHeldBytes);
      const auto& screen = h.transformer.tracker().screen();
      EXPECT_GE(screen.col.dst, 0);
      // No round is wider than 59 columns and the resize goes to 30, so 60 is a bound for all
      // rounds, not the exact width of each.
      EXPECT_LE(screen.col.dst, 60);
      EXPECT_LE(screen.maps.size(), ScreenTracker::kMaxMappedRows);
      at += n;
    }
  }
}

}  // namespace
}  // namespace bq::terminal_transform::test
