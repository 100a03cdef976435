// Real shell sessions (recorded by tests/screen_model/record-fixtures.sh and record-sessions.py) against
// the screen: both decoded forms must show the rows the front end's terminal emulator shows of the same
// bytes, scrollback included, at the widths the pane had.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/panes/log_export/render_support.hpp"
#include "unit/panes/log_export/screen_compare.hpp"

namespace bq::panes {
namespace {

using namespace screen_compare;
using render_support::render;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Recorded {
  const char* name;
  const char* cols;  // the widths kept beside it, or none: 80 columns throughout
};

// Under readline: a wide word erased with Backspace, a tab after wide characters, backspaces over
// emoji, a wide character deleted in the middle of the line; commands longer than the screen, one of
// wide characters that readline wraps at the right edge with a space it erases, long ones edited at
// their start, which readline redraws across their rows; and a command narrowed from 80 to 40
// columns while it was typed, which bash redraws. zsh's and fish's completion lists below the command
// line (with a right prompt), erased when the completion is chosen.
TEST(ExportMatchesScreen, RecordedSessions) {
  const std::vector<Recorded> recorded = {
      {"wide_readline.raw", nullptr},        {"wide_wrap.raw", nullptr},
      {"resize_wrap.raw", "resize_wrap.cols"}, {"zsh_completion.raw", nullptr},
      {"fish_completion.raw", nullptr},
  };
  std::vector<Stream> streams;
  for (const auto& r : recorded) streams.push_back({read_fixture(r.name), r.cols ? read_widths(r.cols) : std::vector<LogWidth>{}});
  const auto screens = screens_of(streams);
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(recorded[i].name);
    ASSERT_FALSE(streams[i].bytes.empty());
    ASSERT_GE(history_lines(screens[i]).size(), 4u) << test::describe(screens[i]);
    expect_matches_screen(streams[i], screens[i]);
  }
}

std::vector<std::string> both_forms(const Stream& s) {
  auto lines = shown_lines(render_stream<TextRenderer>(s, 0));
  EXPECT_EQ(shown_lines(page_text(render_stream<HtmlRenderer>(s, 0))), lines);
  return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of a wrapped command are the command as typed: no space where readline wrapped it.
TEST(ExportMatchesScreen, AWrappedCommandExportsAsTyped) {
  const auto lines = both_forms({read_fixture("wide_wrap.raw"), {}});
  EXPECT_TRUE(holds(lines, "$ echo " + repeat("\xe6\x97\xa5", 45) + "end")) << dump(lines);
  EXPECT_TRUE(holds(lines, repeat("\xe6\x97\xa5", 45) + "end")) << dump(lines);
  EXPECT_TRUE(holds(lines, "$ echo Z" + std::string(100, 'x'))) << dump(lines);
}

// A command narrowed while it was typed is in the export once, as it ran.
TEST(ExportMatchesScreen, ACommandNarrowedWhileTypedExportsOnce) {
  const auto lines = both_forms({read_fixture("resize_wrap.raw"), read_widths("resize_wrap.cols")});
  const std::string command = "$ echo " + std::string(60, 'w') + std::string(30, 'v');
  EXPECT_EQ(std::count(lines.begin(), lines.end(), command), 1) << dump(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("$ echo w", 0) == 0; }), 1)
      << dump(lines);
}

// After completion the command line is the completed command, and the list below it is gone.
TEST(ExportMatchesScreen, CompletionListsLeaveTheCompletedCommand) {
  for (const auto& [name, completed] : {std::pair{"zsh_completion.raw", "alpha-file-with-a-long-name-01.txt"},
                                        std::pair{"fish_completion.raw", "alpha-file-with-a-long-name-02.txt"}}) {
    SCOPED_TRACE(name);
    const auto lines = both_forms({read_fixture(name), {}});
    const auto command = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("ls ~/cdir/" + std::string(completed)) != std::string::npos;
    });
    EXPECT_NE(command, lines.end()) << dump(lines);
    // No row of the list survives (each held several names), and no line mixes the list with the
    // command.
    for (const auto& line : lines) {
      EXPECT_EQ(line.find(".txt  "), line.rfind(".txt  ")) << dump(lines);
      EXPECT_EQ(line.find("txt  alpha"), std::string::npos) << dump(lines);
      EXPECT_EQ(line.find("withls"), std::string::npos) << dump(lines);
    }
  }
}

}  // namespace
}  // namespace bq::panes
