#pragma once
// The decoded exports beside the screen: what the front end's own terminal emulator (tests/screen_model)
// shows of the same bytes, and the rows the exports' lines make when wrapped at the terminal's width.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "panes/log_export/export_pane_log.hpp"
#include "panes/log_export/log_renderer.hpp"
#include "panes/log_export/utf8_decoder.hpp"
#include "support/screen_model.hpp"

namespace bq::panes::screen_compare {

// Lines with trailing spaces trimmed and trailing empty lines dropped: what a screen or a page shows.
inline std::vector<std::string> shown_lines(std::string_view text) {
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
inline std::vector<std::string> shown_rows(const std::vector<std::string>& lines, std::size_t columns = kColumns) {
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
inline std::string page_text(std::string_view page) {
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

inline std::vector<std::string> screen_lines(const test::Screen& screen) {
  std::string joined;
  for (const auto& line : screen.lines) joined += line + "\n";
  return shown_lines(joined);
}

inline std::string dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "|" + line + "|\n";
  return out;
}

inline std::string read_fixture(const char* name) {
  std::ifstream in(std::filesystem::path(BQ_SOURCE_DIR) / "tests/unit/panes/log_export/fixtures" / name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A stream and the widths the terminal had while it was written ({} : kColumns throughout).
struct Stream {
  std::string bytes;
  std::vector<LogWidth> widths;
};

// The widths a fixture's NAME.cols holds ("OFFSET COLUMNS" a line, as a pane log keeps them).
inline std::vector<LogWidth> read_widths(const char* name) {
  std::istringstream in(read_fixture(name));
  std::vector<LogWidth> widths;
  for (LogWidth w; in >> w.at >> w.columns;) widths.push_back(w);
  return widths;
}

inline std::size_t final_columns(const Stream& s) { return s.widths.empty() ? kColumns : s.widths.back().columns; }

// What the screen model shows of each stream, given the widths as the pane gave them.
inline std::vector<test::Screen> screens_of(const std::vector<Stream>& streams) {
  std::vector<test::ScreenJob> jobs;
  for (const auto& s : streams) {
    test::ScreenJob job{s.widths.empty() ? static_cast<int>(kColumns) : s.widths.front().columns, 24, {}, {}};
    std::size_t from = 0;
    int cols = 0;
    for (std::size_t i = 1; i <= s.widths.size(); ++i) {
      const std::size_t to = i < s.widths.size() ? std::min<std::size_t>(s.widths[i].at, s.bytes.size()) : s.bytes.size();
      job.writes.push_back(s.bytes.substr(from, to - from));
      job.resize.push_back(cols);
      if (i < s.widths.size()) cols = s.widths[i].columns;
      from = to;
    }
    if (s.widths.empty()) job.writes.push_back(s.bytes);
    jobs.push_back(std::move(job));
  }
  auto screens = test::render_screens(jobs);
  if (!screens) ADD_FAILURE() << screens.error();
  return screens.value_or(std::vector<test::Screen>(streams.size()));
}

inline std::vector<test::Screen> screens_of(const std::vector<std::string>& streams) {
  std::vector<Stream> all;
  for (const auto& s : streams) all.push_back({s, {}});
  return screens_of(all);
}

// Every row of the normal screen, scrollback first, with trailing empty rows dropped.
inline std::vector<std::string> history_lines(const test::Screen& screen) {
  std::string joined;
  for (const auto& line : screen.history) joined += line + "\n";
  return shown_lines(joined);
}

// A renderer run over the stream cut at `cut` (and at each change of width, as the export cuts it).
template <class Renderer>
std::string render_stream(const Stream& s, std::size_t cut) {
  Renderer renderer;
  EscapeScanner scanner;
  auto feed = [&](std::string_view piece) {
    scanner.push(piece);
    for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) renderer.take(item);
  };
  const std::string_view bytes(s.bytes);
  std::vector<std::pair<std::size_t, std::size_t>> stops;  // offset, width (0: only a cut)
  if (s.widths.empty()) stops.emplace_back(0, kColumns);
  for (const auto& w : s.widths) stops.emplace_back(std::min<std::size_t>(w.at, bytes.size()), w.columns);
  stops.emplace_back(std::min(cut, bytes.size()), 0);
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t from = 0;
  for (const auto& [at, columns] : stops) {
    feed(bytes.substr(from, at - from));
    from = at;
    if (columns != 0) renderer.set_columns(columns);
  }
  feed(bytes.substr(from));
  scanner.close();
  for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) renderer.take(item);
  renderer.finish();
  return renderer.out();
}

// Checks both forms of the stream against the screen model's rows, at the terminal's last width, and
// that every cut of the stream into two reads gives the same forms.
inline void expect_matches_screen(const Stream& s, const test::Screen& screen) {
  const auto expected = history_lines(screen);
  ASSERT_GE(expected.size(), 2u) << "the screen shows nothing:\n" << test::describe(screen);
  const std::size_t columns = final_columns(s);
  const std::string text = render_stream<TextRenderer>(s, 0);
  const std::string page = render_stream<HtmlRenderer>(s, 0);
  const auto text_rows = shown_rows(shown_lines(text), columns);
  const auto page_rows = shown_rows(shown_lines(page_text(page)), columns);
  EXPECT_EQ(text_rows, expected) << "text:\n" << dump(text_rows) << "screen:\n" << dump(expected);
  EXPECT_EQ(page_rows, expected) << "html:\n" << dump(page_rows) << "screen:\n" << dump(expected);
  for (std::size_t cut = 1; cut <= s.bytes.size(); ++cut) {
    ASSERT_EQ(render_stream<TextRenderer>(s, cut), text) << "cut at " << cut;
    ASSERT_EQ(render_stream<HtmlRenderer>(s, cut), page) << "cut at " << cut;
  }
}


}  // namespace bq::panes::screen_compare
