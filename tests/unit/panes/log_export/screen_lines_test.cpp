// The decoded exports against the screen: the front end's own terminal emulator is given the same
// bytes, and every line of the text form, and of the HTML page's text, wrapped at the terminal's width
// as the terminal wraps, must be the rows it shows. Wide characters, tabs after them, backspaces over
// them, combining marks, inserted, erased and deleted characters, and lines edited across the rows
// they wrapped into are where counting one cell per character, or one row per line, went wrong.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panes/log_export/log_renderer.hpp"
#include "panes/log_export/utf8_decoder.hpp"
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

constexpr std::size_t kColumns = 80;

// The rows a terminal `columns` wide shows of these lines: each wraps at the width, a wide character
// that does not fit going to the next row whole; trailing blanks trimmed, as shown_lines does.
std::vector<std::string> shown_rows(const std::vector<std::string>& lines, std::size_t columns = kColumns) {
  std::vector<std::string> rows;
  for (const auto& line : lines) {
    std::string row;
    std::size_t used = 0;
    int join = 0;
    Utf8Decoder decoder;
    auto put = [&](char32_t c) {
      const auto width = static_cast<std::size_t>(cell_width(c, join));
      if (width > 0 && used + width > columns) {
        rows.push_back(row);
        row.clear();
        used = 0;
      }
      append_utf8(row, c);
      used += width;
    };
    decoder.feed(line, put);
    decoder.flush(put);
    rows.push_back(row);
  }
  for (auto& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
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

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "0123456789012…", n long.
std::string digits(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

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
  };
}

std::string read_fixture(const char* name) {
  std::ifstream in(std::filesystem::path(BQ_SOURCE_DIR) / "tests/unit/panes/log_export/fixtures" / name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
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
    const std::string text = render<TextRenderer>(c.bytes, kColumns);
    const std::string page = render<HtmlRenderer>(c.bytes, kColumns);
    const auto text_rows = shown_rows(shown_lines(text));
    const auto page_rows = shown_rows(shown_lines(page_text(page)));
    EXPECT_EQ(text_rows, screen) << "text:\n" << dump(text_rows) << "screen:\n" << dump(screen);
    EXPECT_EQ(page_rows, screen) << "html:\n" << dump(page_rows) << "screen:\n" << dump(screen);
    // However the log is cut into reads, the forms come out the same.
    const std::string_view bytes(c.bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      ASSERT_EQ(render_pieces<TextRenderer>({bytes.substr(0, cut), bytes.substr(cut)}, kColumns), text) << "cut at " << cut;
      ASSERT_EQ(render_pieces<HtmlRenderer>({bytes.substr(0, cut), bytes.substr(cut)}, kColumns), page) << "cut at " << cut;
    }
  }
}

// A real bash session with a UTF-8 locale: a wide word erased with Backspace, a tab after wide
// characters, backspaces over emoji, and a wide character deleted in the middle of the line (readline
// writes delete-characters and redraws the rest).
// A real bash session with a UTF-8 locale: a wide word erased with Backspace, a tab after wide
// characters, backspaces over emoji, and a wide character deleted in the middle of the line (readline
// writes delete-characters and redraws the rest); and commands longer than the screen: one of wide
// characters that readline wraps at the right edge with a space it erases, then long ones edited at
// their start, which readline redraws across their rows.
TEST(ExportMatchesScreen, RecordedReadlineSessions) {
  for (const char* name : {"wide_readline.raw", "wide_wrap.raw"}) {
    SCOPED_TRACE(name);
    const std::string raw = read_fixture(name);
    ASSERT_FALSE(raw.empty());
    const auto screens = screens_of({raw});
    const auto screen = screen_lines(screens[0]);
    ASSERT_GE(screen.size(), 8u) << test::describe(screens[0]);
    const auto text = shown_rows(shown_lines(render<TextRenderer>(raw, kColumns)));
    const auto page = shown_rows(shown_lines(page_text(render<HtmlRenderer>(raw, kColumns))));
    EXPECT_EQ(text, screen) << "text:\n" << dump(text) << "screen:\n" << dump(screen);
    EXPECT_EQ(page, screen) << "html:\n" << dump(page) << "screen:\n" << dump(screen);
  }
}

// The lines of a wrapped command are the command as typed: no space where readline wrapped it.
TEST(ExportMatchesScreen, AWrappedCommandExportsAsTyped) {
  const std::string raw = read_fixture("wide_wrap.raw");
  const std::string wide = "$ echo " + repeat("\xe6\x97\xa5", 45) + "end";
  const std::string edited = "$ echo Z" + std::string(100, 'x');
  for (const auto& lines : {shown_lines(render<TextRenderer>(raw, kColumns)), shown_lines(page_text(render<HtmlRenderer>(raw, kColumns)))}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), wide), lines.end()) << dump(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), repeat("\xe6\x97\xa5", 45) + "end"), lines.end()) << dump(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), edited), lines.end()) << dump(lines);
  }
}

}  // namespace
}  // namespace bq::panes
