/*
 * Models how the terminal moves its cursor on control characters and escape sequences, for the
 * program's column and the screen's column at once. The handlers pass the bytes on and apply their
 * effect to whichever screen is active; where the two columns then disagree with the row's map, a
 * column move is written after them. Maps are keyed by row number, so each kind of scroll must
 * either raise the base or move the maps. An output must be set with begin before any handler
 * runs.
 */
#include "terminal_transform/screen_tracker.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace bq::terminal_transform {
namespace {

// Without a known height the screen is taken as this tall, so it never seems to scroll.
constexpr int kUnknownRows = 1 << 20;
constexpr int kTabWidth = 8;

PaneSize usable(PaneSize size) {
  if (size.cols == 0) size.cols = 1;
  return size;
}

}  // namespace

ScreenTracker::ScreenTracker(PaneSize size) : size_(usable(size)), rows_(size.rows > 0 ? size.rows : kUnknownRows) {
  main_.bottom = rows_ - 1;
  reset_tabs(0);
  alt_screen_ = main_;
}

// Only addresses are kept, so both objects must live until the scan is over.
void ScreenTracker::begin(const TransformSettings& settings, ChunkWriter& out) {
  settings_ = &settings;
  out_ = &out;
}

void ScreenTracker::resize(PaneSize size) {
  size_ = usable(size);
  rows_ = size_.rows > 0 ? size_.rows : kUnknownRows;
  // The terminal reflows its lines on a resize in ways not followed here: the maps go, and the
  // screen's cursor is taken as the truth from now on.
  for (ScreenState* st : {&main_, &alt_screen_}) {
    st->maps.clear();
    st->col.dst = std::min(st->col.dst, cols() - 1);
    st->col.src = st->col.dst;
    st->y = std::min(st->y, rows_ - 1);
    st->top = 0;
    st->bottom = rows_ - 1;
    if (st->saved) st->saved->col.src = st->saved->col.dst;
    const int old = static_cast<int>(st->tabs.size());
    st->tabs.resize(static_cast<std::size_t>(cols()), 0);
    // Existing stops stay and only new columns get defaults: growing from 80 to 100 columns adds
    // 80, 88 and 96.
    for (int x = old; x < cols(); ++x) st->tabs[static_cast<std::size_t>(x)] = x % kTabWidth == 0;
    st->join = 0;
  }
}

void ScreenTracker::reset_tabs(int from) {
  auto& st = s();
  st.tabs.assign(static_cast<std::size_t>(cols()), 0);
  for (int x = from; x < cols(); ++x) st.tabs[static_cast<std::size_t>(x)] = x % kTabWidth == 0;
}

// Without a further stop the last column is the answer: on 80 columns with default stops, 3 gives
// 8 and 75 gives 79.
int ScreenTracker::next_tab(int x) const {
  const auto& tabs = screen().tabs;
  while (++x < cols() && !tabs[static_cast<std::size_t>(x)]) {}
  return x >= cols() ? cols() - 1 : x;
}

int ScreenTracker::previous_tab(int x) const {
  const auto& tabs = screen().tabs;
  while (--x > 0 && !tabs[static_cast<std::size_t>(x)]) {}
  return std::clamp(x, 0, cols() - 1);
}

// Column cols() stands for a pending wrap; unless allowed, it falls back to the last column, 80 to
// 79 on 80 columns.
void ScreenTracker::restrict_cursor(bool allow_pending) {
  auto& st = s();
  const int max_col = allow_pending ? cols() : cols() - 1;
  st.col.src = std::clamp(st.col.src, 0, max_col);
  st.col.dst = std::clamp(st.col.dst, 0, max_col);
  st.y = origin_mode_ ? std::clamp(st.y, st.top, st.bottom) : std::clamp(st.y, 0, rows_ - 1);
}

void ScreenTracker::set_cursor(int x, int y) {
  auto& st = s();
  st.col = {x, x};
  st.y = origin_mode_ ? st.top + y : y;
  restrict_cursor();
}

void ScreenTracker::index() {
  auto& st = s();
  if (st.y == st.bottom) {
    // Rows that scroll up keep their numbers because base grows. Rows below the margin stay put on
    // screen, so their maps must be renumbered: with base 100, screen row 22 goes from 122 to 123,
    // which is 101 + 22.
    if (st.top == 0) {
      // The top line goes into the scrollback; rows below the margin keep their place on screen.
      if (st.bottom < rows_ - 1) st.maps.move_range(st.base + st.bottom + 1, st.base + rows_, 1);
      st.base += 1;
      st.maps.erase_below(st.base);
    } else {
      scroll_region(1);
    }
  } else if (st.y < rows_ - 1) {
    ++st.y;
  }
}

void ScreenTracker::reverse_index() {
  auto& st = s();
  if (st.y == st.top) scroll_region(-1);
  else if (st.y > 0) --st.y;
}

// base does not change here, so the maps move instead: scrolling up by one lowers their row
// numbers by one.
void ScreenTracker::scroll_region(int n) {
  auto& st = s();
  st.maps.move_range(st.base + st.top, st.base + st.bottom, -static_cast<std::int64_t>(n));
}

void ScreenTracker::save_cursor() {
  auto& st = s();
  // Stored as a row number, not a screen row: base 100 and y 10 give 110, and after 4 more
  // scrolled rows restore_cursor returns to y 6.
  st.saved = SavedCursor{st.base + st.y, st.col};
}

void ScreenTracker::restore_cursor() {
  auto& st = s();
  const SavedCursor saved = st.saved.value_or(SavedCursor{st.base, {0, 0}});
  st.col = saved.col;
  st.y = static_cast<int>(std::clamp<std::int64_t>(saved.row - st.base, 0, rows_ - 1));
  restrict_cursor();
}

void ScreenTracker::switch_screen(bool to_alternate, int mode) {
  if (to_alternate == alt_) return;
  if (to_alternate) {
    // Must run while alt_ is still false, so that the position lands in main_; on the way back
    // alt_ is cleared before restore_cursor for the same reason.
    if (mode == 1049) save_cursor();
    // The alternate screen starts blank with the cursor where it was; nothing there is rewritten.
    ScreenState fresh;
    fresh.y = main_.y;
    fresh.col = {main_.col.dst, main_.col.dst};
    fresh.bottom = rows_ - 1;
    alt_screen_ = std::move(fresh);
    alt_ = true;
    reset_tabs(0);
    return;
  }
  main_.y = alt_screen_.y;
  main_.col = {alt_screen_.col.dst, alt_screen_.col.dst};
  alt_ = false;
  if (mode == 1049) restore_cursor();
  fix_column();
}

void ScreenTracker::full_reset() {
  // Numbering goes on past the old screen, so new rows do not reuse the numbers of rows just
  // shown.
  const std::int64_t next_base = main_.base + rows_;
  main_ = ScreenState{};
  main_.base = next_base;
  main_.bottom = rows_ - 1;
  alt_ = false;
  origin_mode_ = false;
  autowrap_ = true;
  insert_mode_ = false;
  reset_tabs(0);
}

void ScreenTracker::emit_column(int col) {
  scratch_ = fmt::format("\x1b[{}G", col + 1);
  out_->append(scratch_);
}

void ScreenTracker::fix_column() {
  auto& st = s();
  if (alt_) {
    st.col.src = st.col.dst;
    return;
  }
  if (st.maps.empty() && st.col.src == st.col.dst) return;
  const RowMap* map = st.maps.find(row());
  // The row's map turns the program's column into the screen column it should have. Without a map
  // they are equal: src 12 with dst 9 emits CSI 13 G and sets dst to 12.
  const int target = map ? map->remap(st.col.src) : st.col.src;
  if (target == st.col.dst) return;
  // A column move cannot express a pending wrap: on 80 columns, target 79 with dst 80 would only
  // cancel the wrap.
  if (target >= cols() - 1 && st.col.dst >= cols() - 1) return;  // both at the right edge
  const int col = std::clamp(target, 0, cols() - 1);
  emit_column(col);
  st.col.dst = col;
}

void ScreenTracker::resync_row() {
  auto& st = s();
  st.maps.erase(row());
  st.col.src = st.col.dst;
}

void ScreenTracker::control_effect(unsigned char byte) {
  auto& st = s();
  switch (byte) {
    case 0x08:  // BS
      move_columns([&](int x) {
        // A pending wrap counts as the last column, so on 80 columns BS goes from 80 to 78.
        x = std::min(x, cols() - 1);
        return x > 0 ? x - 1 : 0;
      });
      break;
    case 0x09:  // TAB
      move_columns([&](int x) { return x >= cols() ? x : next_tab(x); });
      break;
    case 0x0A:  // LF, VT, FF
    case 0x0B:
    case 0x0C:
      index();
      move_columns([&](int x) { return x >= cols() ? x - 1 : x; });
      break;
    case 0x0D:  // CR
      move_columns([](int) { return 0; });
      break;
    default:
      break;
  }
  st.join = 0;
}

void ScreenTracker::on_control(std::string_view control) {
  const auto byte = static_cast<unsigned char>(control[0]);
  control_effect(byte);
  out_->pass(control);
  // The correction has to come after the control, which moves the screen's cursor from its
  // uncorrected place.
  if (byte >= 0x08 && byte <= 0x0D) fix_column();
}

void ScreenTracker::on_opaque(std::string_view bytes) {
  out_->pass(bytes);
  s().join = 0;
}

void ScreenTracker::on_escape(std::string_view sequence) {
  out_->pass(sequence);
  auto& st = s();
  st.join = 0;
  const std::string_view body = sequence.substr(1);
  if (body == "7") {
    save_cursor();
  } else if (body == "8") {
    restore_cursor();
  } else if (body == "D") {
    restrict_cursor();
    index();
    restrict_cursor();
  } else if (body == "E") {
    move_columns([](int) { return 0; });
    restrict_cursor();
    index();
    restrict_cursor();
  } else if (body == "M") {
    restrict_cursor();
    reverse_index();
  } else if (body == "H") {
    // The terminal sets the stop at its own column, hence dst; a pending wrap would index past the
    // end of tabs.
    if (st.col.dst < cols()) st.tabs[static_cast<std::size_t>(st.col.dst)] = 1;
    return;
  } else if (body == "c") {
    full_reset();
    return;
  } else if (body == "#8") {  // screen alignment test: the screen is refilled
    st.maps.clear();
    set_cursor(0, 0);
  } else {
    return;
  }
  fix_column();
}

}  // namespace bq::terminal_transform
