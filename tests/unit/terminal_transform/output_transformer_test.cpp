// The transformer's output bytes and flags: erases of the display, held-back sequences, the settings
// snapshot, the bounds on what it keeps, and the cursor it tracks around replaced text.
#include <gtest/gtest.h>

#include "unit/terminal_transform/transform_harness.hpp"

namespace bq::terminal_transform::test {
namespace {

const RuleSpec kGrow{"foo", "foobar"};

TEST(OutputTransformer, ReplacedTextGetsAColumnMapAndABackspaceIsRemapped) {
  Harness h({kGrow});
  EXPECT_EQ(h.feed_screen("foo"), "foobar");
  const auto& screen = h.transformer.tracker().screen();
  EXPECT_EQ(screen.col.src, 3);
  EXPECT_EQ(screen.col.dst, 6);
  const RowMap* map = screen.maps.find(screen.base + screen.y);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->segments(), (std::vector<ColumnSegment>{{0, 3, 0, 6}}));
  // Back one column in the program is column 4 on the screen (6 x 2 / 3): the terminal's own
  // backspace would stop at 5, so the column is set after it.
  EXPECT_EQ(h.feed_screen("\b"), "\b\x1b[5G");
  EXPECT_EQ(h.transformer.tracker().screen().col.dst, 4);
}

TEST(OutputTransformer, WithoutReplacedTextCursorMovesPassUnchanged) {
  // Relative moves stay relative: after the screen has scrolled, the row the program means is the
  // one the terminal reaches by the same move, whatever its number.
  Harness h;
  std::string scrolled;
  for (int i = 0; i < 40; ++i) scrolled += "line\r\n";
  const std::string moves = "\x1b[5A\b\t\x1b[3C\x1b[2D\x1b[10G\x1b[2;3H\x1b[E\x1b[F\x1b[d\x1b[2@\x1b[P\x1b[X\x1b[L\x1b[M";
  EXPECT_EQ(h.feed_screen(scrolled + moves), scrolled + moves);
}

struct ClearCase {
  const char* input;
  bool ignore_scrollback_clear;
  std::vector<std::pair<std::string, bool>> chunks;  // data, clear_screen
};

TEST(OutputTransformer, EraseDisplayBecomesAFlagAtItsPlace) {
  const ClearCase cases[] = {
      {"\x1b[2J", true, {{"", true}}},
      {"\x1b[H\x1b[2J\x1b[3Jprompt$ ", true, {{"\x1b[H", false}, {"prompt$ ", true}}},
      {"\x1b[H\x1b[2J\x1b[3Jprompt$ ", false, {{"\x1b[H", false}, {"\x1b[3Jprompt$ ", true}}},
      {"a\x1b[2Jb\x1b[2Jc", true, {{"a", false}, {"b", true}, {"c", true}}},
      {"\x1b[J\x1b[1J\x1b[0J", true, {{"\x1b[J\x1b[1J\x1b[0J", false}}},
      {"\x1b[?1049h\x1b[2J\x1b[3J", true, {{"\x1b[?1049h\x1b[2J\x1b[3J", false}}},  // the alternate screen keeps its own
  };
  for (const auto& c : cases) {
    Harness h({}, {80, 24}, c.ignore_scrollback_clear);
    const auto chunks = h.feed(c.input);
    ASSERT_EQ(chunks.size(), c.chunks.size()) << c.input;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].data, c.chunks[i].first) << c.input;
      EXPECT_EQ(chunks[i].clear_screen, c.chunks[i].second) << c.input;
    }
  }
}

TEST(OutputTransformer, VisibleContentMeansPrintedCharacters) {
  Harness h;
  EXPECT_TRUE(h.feed("\x1b[2Jhello")[0].has_visible_content);
  EXPECT_FALSE(h.feed("\x1b]0;title\x07\x1b[1;1H\x1b(B\r\n")[0].has_visible_content);
  EXPECT_FALSE(h.feed("\x1b[2J")[0].has_visible_content);
  EXPECT_TRUE(h.feed(" ")[0].has_visible_content);
  EXPECT_TRUE(h.feed("").empty());
}

TEST(OutputTransformer, UnfinishedSequencesAndCharactersWaitForTheNextRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc\x1b", "[31mdef"}, {"abc\x1b[", "31mdef"}, {"abc\x1b[31", "mdef"}, {"abc\xe6\x97", "\xa5" "def"},
      {"abc\x1b(", "Bdef"},
  };
  for (const auto& [first, second] : cases) {
    Harness h(std::vector<RuleSpec>{{"def", "DEF"}});
    const std::string a = h.feed_screen(first);
    EXPECT_EQ(a, "abc") << first;
    EXPECT_GT(h.transformer.held_bytes(), 0u) << first;
    const std::string b = h.feed_screen(second);
    EXPECT_EQ(a + b, std::string(first) + std::string(second).replace(std::string(second).find("def"), 3, "DEF")) << first;
    EXPECT_EQ(h.transformer.held_bytes(), 0u) << first;
  }
}

TEST(OutputTransformer, HeldBackBytesAreBounded) {
  Harness h;
  const std::string endless = "\x1b[" + std::string(10000, '1');
  std::string out = h.feed_screen(endless.substr(0, 3000));
  EXPECT_LE(h.transformer.held_bytes(), SequenceScanner::kMaxHeldBytes);
  out += h.feed_screen(endless.substr(3000));
  EXPECT_LE(h.transformer.held_bytes(), SequenceScanner::kMaxHeldBytes);
  out += h.feed_screen("Ahello");
  EXPECT_EQ(out, endless + "Ahello");  // passed on unread, and the stream goes on after it
  // A string is passed on as it comes, however long.
  Harness s;
  EXPECT_EQ(s.feed_screen("\x1b]0;" + std::string(100000, 't')), "\x1b]0;" + std::string(100000, 't'));
  EXPECT_EQ(s.transformer.held_bytes(), 0u);
  EXPECT_EQ(s.feed_screen("\x07ok"), "\x07ok");
}

TEST(OutputTransformer, RulesApplyWithinOneRunOfText) {
  Harness h({kGrow});
  // Text broken by a sequence, a control byte or a read boundary is matched piece by piece.
  EXPECT_EQ(h.feed_screen("fo\x1b[1mo fo\no"), "fo\x1b[1mo fo\no");
  EXPECT_EQ(h.feed_screen("\r\nfo") + h.feed_screen("o"), "\r\nfoo");
  // The last byte of a three-byte escape is not text.
  Harness b(std::vector<RuleSpec>{{"B", "X"}});
  EXPECT_EQ(b.feed_screen("\x1b(BB"), "\x1b(BX");
}

TEST(OutputTransformer, SettingsChangesApplyFromTheNextRead) {
  Harness h;
  EXPECT_EQ(h.feed_screen("foo "), "foo ");
  const auto before = h.settings->current();
  h.settings->publish(make_transform_settings(std::vector<RuleSpec>{kGrow}, true));
  EXPECT_NE(h.settings->current(), before);
  EXPECT_EQ(h.settings->current(), h.settings->current());  // one snapshot, shared, not rebuilt
  EXPECT_EQ(h.feed_screen("foo"), "foobar");
  h.settings->publish(nullptr);  // no snapshot: no rules
  EXPECT_EQ(h.feed_screen("foo"), "foo");
}

TEST(OutputTransformer, AResizeDropsTheMapsAndTakesTheScreenCursor) {
  Harness h({kGrow});
  h.feed_screen("foo");
  h.size_cell->store({100, 30});
  h.feed_screen("");
  const auto& screen = h.transformer.tracker().screen();
  EXPECT_TRUE(screen.maps.empty());
  EXPECT_EQ(screen.col.src, 6);
  EXPECT_EQ(screen.col.dst, 6);
  EXPECT_EQ(h.feed_screen("\b"), "\b");
}

TEST(OutputTransformer, OnlyRowsWithReplacedTextOnTheScreenAreKept) {
  Harness h({kGrow}, {80, 24});
  std::string many;
  for (int i = 0; i < 200; ++i) many += "foo bar\r\nplain\r\n";
  h.feed_screen(many);
  const auto& screen = h.transformer.tracker().screen();
  EXPECT_LE(screen.maps.size(), 12u);  // every other row of the screen, no more
  EXPECT_GT(screen.maps.size(), 0u);
  // A row of unchanged text has no map at all.
  Harness plain({kGrow});
  plain.feed_screen("bar baz\r\nqux");
  EXPECT_TRUE(plain.transformer.tracker().screen().maps.empty());
  // Without a known height the rows far from the cursor go.
  Harness unknown({kGrow}, {80, 0});
  unknown.feed_screen(many + many + many + many);
  EXPECT_LE(unknown.transformer.tracker().screen().maps.size(), ScreenTracker::kMaxMappedRows);
}

TEST(OutputTransformer, TheAlternateScreenPassesThroughAndLeavingRestoresTheMaps) {
  Harness h({kGrow});
  h.feed_screen("foo");
  EXPECT_EQ(h.feed_screen("\x1b[?1049hfoo\b\t"), "\x1b[?1049hfoo\b\t");
  EXPECT_TRUE(h.transformer.tracker().on_alternate_screen());
  h.feed_screen("\x1b[?1049l");
  const auto& screen = h.transformer.tracker().screen();
  EXPECT_FALSE(h.transformer.tracker().on_alternate_screen());
  EXPECT_EQ(screen.col.src, 3);
  EXPECT_EQ(screen.col.dst, 6);
  EXPECT_NE(screen.maps.find(screen.base + screen.y), nullptr);
}

TEST(OutputTransformer, TabGoesToTheNextStop) {
  Harness h;
  EXPECT_EQ(h.feed_screen("1234567890123\t"), "1234567890123\t");
  EXPECT_EQ(h.transformer.tracker().screen().col.src, 16);
  EXPECT_EQ(h.transformer.tracker().screen().col.dst, 16);
}

TEST(OutputTransformer, InvalidTextPassesUnchanged) {
  Harness h(std::vector<RuleSpec>{{"b", "B"}});
  EXPECT_EQ(h.feed_screen("a\xff" "b\xc3("), "a\xff" "b\xc3(");
  EXPECT_EQ(h.feed_screen("\r\nb"), "\r\nB");
}

}  // namespace
}  // namespace bq::terminal_transform::test
