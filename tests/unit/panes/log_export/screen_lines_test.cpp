// The decoded exports against the screen: the front end's own terminal emulator is given the same
// bytes, and every line of the text form, and of the HTML page's text, must be the line it shows.
// Wide characters, tabs after them, backspaces over them, combining marks and deleted characters are
// where counting one cell per character went wrong.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panes/log_export/log_renderer.hpp"
#include "support/screen_model.hpp"
#include "unit/panes/log_export/render_support.hpp"

namespace bq::panes {
namespace {

using render_support::render;
using render_support::render_pieces;

// Lines with trailing spaces trimmed and trailing empty lines dropped: what a screen or a page shows.
std::vector<std::string> shown_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The text a browser shows of the exported page's body: tags gone, entities read.
std::string page_text(std::string_view page) {
  const std::string_view open = "<pre>";
  const auto body_start = page.find(open);
  const auto body_end = page.rfind("</pre>");
  if (body_start == std::string_view::npos || body_end == std::string_view::npos) return "<no body>";
  const std::string_view body = page.substr(body_start + open.size(), body_end - body_start - open.size());
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '<') {
      i = body.find('>', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (body[i] == '&') {
      static const std::pair<std::string_view, char> kEntities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool found = false;
      for (const auto& [entity, c] : kEntities) {
        if (body.substr(i, entity.size()) == entity) {
          text += c;
          i += entity.size() - 1;
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    text += body[i];
  }
  return text;
}

std::vector<std::string> screen_lines(const test::Screen& screen) {
  std::string joined;
  for (const auto& line : screen.lines) joined += line + "\n";
  return shown_lines(joined);
}

std::string dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "|" + line + "|\n";
  return out;
}

struct ScreenCase {
  const char* name;
  std::string bytes;
};

// Every case starts with a line of its own, so that the text form's dropping of leading blanks does
// not hide where a case's first line starts.
std::vector<ScreenCase> cases() {
  const std::string l = "L\r\n";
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
  };
}

std::vector<test::Screen> screens_of(const std::vector<std::string>& streams) {
  std::vector<test::ScreenJob> jobs;
  for (const auto& s : streams) jobs.push_back({80, 24, {s}});
  auto screens = test::render_screens(jobs);
  if (!screens) ADD_FAILURE() << screens.error();
  return screens.value_or(std::vector<test::Screen>(streams.size()));
}

TEST(ExportMatchesScreen, WideCharactersTabsMarksAndDeletes) {
  const auto all = cases();
  std::vector<std::string> streams;
  for (const auto& c : all) streams.push_back(c.bytes);
  const auto screens = screens_of(streams);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& c = all[i];
    SCOPED_TRACE(c.name);
    const auto screen = screen_lines(screens[i]);
    ASSERT_GE(screen.size(), 2u) << "the screen shows nothing of the case:\n" << test::describe(screens[i]);
    const std::string text = render<TextRenderer>(c.bytes);
    const std::string page = render<HtmlRenderer>(c.bytes);
    EXPECT_EQ(shown_lines(text), screen) << "text:\n" << dump(shown_lines(text)) << "screen:\n" << dump(screen);
    EXPECT_EQ(shown_lines(page_text(page)), screen) << "html:\n" << dump(shown_lines(page_text(page))) << "screen:\n" << dump(screen);
    // However the log is cut into reads, the forms come out the same.
    const std::string_view bytes(c.bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      ASSERT_EQ(render_pieces<TextRenderer>({bytes.substr(0, cut), bytes.substr(cut)}), text) << "cut at " << cut;
      ASSERT_EQ(render_pieces<HtmlRenderer>({bytes.substr(0, cut), bytes.substr(cut)}), page) << "cut at " << cut;
    }
  }
}

// A real bash session with a UTF-8 locale: a wide word erased with Backspace, a tab after wide
// characters, backspaces over emoji, and a wide character deleted in the middle of the line (readline
// writes delete-characters and redraws the rest).
TEST(ExportMatchesScreen, RecordedReadlineSession) {
  const auto path = std::filesystem::path(BQ_SOURCE_DIR) / "tests/unit/panes/log_export/fixtures/wide_readline.raw";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string raw = content.str();
  ASSERT_FALSE(raw.empty());
  const auto screens = screens_of({raw});
  const auto screen = screen_lines(screens[0]);
  ASSERT_GE(screen.size(), 8u) << test::describe(screens[0]);
  EXPECT_EQ(shown_lines(render<TextRenderer>(raw)), screen) << "text:\n" << dump(shown_lines(render<TextRenderer>(raw)));
  EXPECT_EQ(shown_lines(page_text(render<HtmlRenderer>(raw))), screen)
      << "html:\n" << dump(shown_lines(page_text(render<HtmlRenderer>(raw))));
}

}  // namespace
}  // namespace bq::panes
