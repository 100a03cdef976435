// Control sequences: what each does to the cursor and to the rows' column maps, and the few that
// are rewritten or dropped.
#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "terminal_transform/screen_tracker.hpp"

namespace bq::terminal_transform {

// A control sequence read the way the terminal reads it.
struct ScreenTracker::Csi {
  static constexpr int kMaxParams = 32;
  static constexpr int kMaxValue = 0x7FFFFFFF;
  char prefix = 0;  // one of < = > ? before the parameters
  std::string_view intermediates;
  char final = 0;
  std::array<int, kMaxParams> params;  // the first `count` are set
  int count = 1;          // the terminal counts one (default) parameter when none is written
  bool malformed = false; // the terminal ignores such a sequence
  bool has_controls = false;

  // A missing parameter and a written 0 both give the fallback, so through n() both CSI A and CSI
  // 0 A move by one row.
  int param(int i, int fallback = 0) const { return i < count && params[static_cast<std::size_t>(i)] != 0 ? params[static_cast<std::size_t>(i)] : fallback; }
  int n() const { return param(0, 1); }

  // Needs the whole sequence: two introducer bytes, the body and the final byte. The body is
  // walked once, and a bad byte only sets a flag, so the caller decides what becomes of the
  // sequence. `intermediates` is a view into `seq` and must not outlive it.
  static Csi parse(std::string_view seq) {
    Csi csi;
    csi.params[0] = 0;
    csi.final = seq.back();
    const std::string_view body = seq.substr(2, seq.size() - 3);
    std::size_t i = 0;
    std::size_t inter_start = std::string_view::npos;
    bool seen_param = false;
    for (; i < body.size(); ++i) {
      const auto b = static_cast<unsigned char>(body[i]);
      if (b < 0x20) {
        // A control byte does not end a parameter: the digits on both sides of it build one
        // number.
        csi.has_controls = true;
        continue;
      }
      if (b == 0x7F) continue;
      if (b >= 0x80) {
        csi.malformed = true;
        continue;
      }
      if (b >= 0x20 && b <= 0x2F) {
        if (inter_start == std::string_view::npos) inter_start = i;
        continue;
      }
      if (inter_start != std::string_view::npos) {  // a parameter byte after an intermediate
        csi.malformed = true;
        continue;
      }
      if (b >= 0x3C && b <= 0x3F) {
        // A prefix counts once and only before the first parameter byte: ?25 is accepted, 25? is
        // not.
        if (seen_param || csi.prefix != 0) csi.malformed = true;
        else csi.prefix = static_cast<char>(b);
        continue;
      }
      seen_param = true;
      if (b == ';') {
        // The array starts unset, so each slot is zeroed as it opens. Separators past the 32nd
        // parameter open no slot, which keeps the index inside the array.
        if (csi.count < kMaxParams) csi.params[static_cast<std::size_t>(csi.count++)] = 0;
      } else if (b >= '0' && b <= '9') {
        int& v = csi.params[static_cast<std::size_t>(csi.count - 1)];
        // Saturates instead of overflowing: (kMaxValue - 9) / 10 is 214748363, and ten times that
        // plus 9 still fits, while a further digit after 214748364 or more gives kMaxValue.
        v = v > (kMaxValue - 9) / 10 ? kMaxValue : v * 10 + (b - '0');
      }
      // ':' separates sub-parameters, which nothing here reads.
    }
    if (inter_start != std::string_view::npos) {
      const std::size_t end = body.find_first_not_of(" !\"#$%&'()*+,-./", inter_start);
      csi.intermediates = body.substr(inter_start, end == std::string_view::npos ? std::string_view::npos : end - inter_start);
    }
    return csi;
  }
};

void ScreenTracker::on_csi(std::string_view sequence) {
  const Csi csi = Csi::parse(sequence);
  // Control bytes inside the sequence are carried out by the terminal as it reads them.
  if (csi.has_controls)
    for (const char c : sequence.substr(2, sequence.size() - 3))
      if (static_cast<unsigned char>(c) < 0x20 && c != 0x1B) control_effect(static_cast<unsigned char>(c));
  if (csi.malformed) {
    out_->pass(sequence);
  } else {
    dispatch_csi(csi, sequence);
  }
  // Cleared after the dispatch, not before it, because the repeat sequence reads `join` there. A
  // zero-width character after a control sequence then has nothing to join.
  s().join = 0;
}

// Sorts the sequence by form first: intermediates, then the ? prefix, then other prefixes, and
// only then the plain final bytes, so that the same final byte is not mistaken for another
// function. `st.col.src` is the column as the program counts it and `st.col.dst` the one on the
// screen; they differ where a row holds replaced text.
void ScreenTracker::dispatch_csi(const Csi& csi, std::string_view sequence) {
  auto& st = s();
  const int n = csi.n();
  const auto pass = [&] { out_->pass(sequence); };
  // Relative moves as the front end's terminal makes them (in origin mode it counts from the top
  // margin even here).
  const auto move_rows = [&](long dy) {
    restrict_cursor();
    const long y = (origin_mode_ ? st.top : 0) + static_cast<long>(st.y) + dy;
    st.y = static_cast<int>(std::clamp<long>(y, -1, rows()));
    restrict_cursor();
  };
  // Stops at the top margin only when the cursor starts on or below it. Outside origin mode, with
  // the margin at row 5, 10 up from row 7 moves 2 rows, while from row 3 the full count goes to
  // move_rows, which clamps it.
  const auto up = [&](int count) {
    const int to_top = st.y - st.top;
    move_rows(to_top >= 0 ? -std::min(to_top, count) : -static_cast<long>(count));
  };
  // The mirror of `up`: with the bottom margin at row 20, 5 down from row 18 moves 2 rows, but
  // from row 22 the margin no longer holds it back.
  const auto down = [&](int count) {
    const int to_bottom = st.bottom - st.y;
    move_rows(to_bottom >= 0 ? std::min(to_bottom, count) : count);
  };

  if (!csi.intermediates.empty()) {
    pass();
    if (csi.intermediates == "!" && csi.final == 'p') {  // soft reset
      st.top = 0;
      st.bottom = rows() - 1;
      origin_mode_ = false;
      insert_mode_ = false;
      autowrap_ = true;
      st.saved = SavedCursor{st.base, {0, 0}};
    } else if ((csi.intermediates == " " && (csi.final == '@' || csi.final == 'A')) ||
               (csi.intermediates == "'" && (csi.final == '}' || csi.final == '~'))) {
      st.maps.clear();  // columns shifted on every row of the region
      resync_row();
    }
    return;
  }

  if (csi.prefix == '?') {
    if (csi.final == 'h' || csi.final == 'l') {
      pass();
      const bool set = csi.final == 'h';
      // One sequence may carry several modes; they take effect in the order written, so ?6;7h sets
      // both origin mode and autowrap.
      for (int i = 0; i < csi.count; ++i) {
        const int mode = csi.params[static_cast<std::size_t>(i)];
        if (mode == 47 || mode == 1047 || mode == 1049) switch_screen(set, mode);
        else if (mode == 1048) set ? save_cursor() : restore_cursor();
        else if (mode == 7) autowrap_ = set;
        else if (mode == 6) {
          origin_mode_ = set;
          set_cursor(0, 0);
        }
      }
      fix_column();
      return;
    }
    if (csi.final == 'J' && !alt_) {  // selective erase: the same for the maps, never a screen clear
      pass();
      // Mode 4 clears the maps just as mode 2 does in erase_display, but marks that the sequence
      // itself was passed on.
      erase_display(csi.param(0) == 2 ? 4 : csi.param(0));
      return;
    }
    if (csi.final == 'K' && !alt_) {
      pass();
      erase_line(csi.param(0));
      return;
    }
    pass();
    return;
  }
  if (csi.prefix != 0) {
    pass();
    return;
  }

  switch (csi.final) {
    case 'A': pass(); up(n); break;
    case 'B': pass(); down(n); break;
    case 'e': pass(); move_rows(n); break;
    case 'C':
    // The column may stand at cols(), past the last cell, so it is pulled back before the move is
    // added. With 80 columns, 5 right from 78 gives 79.
    case 'a': pass(); move_columns([&](int x) { return static_cast<int>(std::min<long>(static_cast<long>(std::min(x, cols() - 1)) + n, cols() - 1)); }); break;
    // Pulled back first here too: with 80 columns, 1 left from column 80 gives 78, not 79.
    case 'D': pass(); move_columns([&](int x) { return std::max(std::min(x, cols() - 1) - n, 0); }); break;
    case 'E': pass(); down(n); move_columns([](int) { return 0; }); break;
    case 'F': pass(); up(n); move_columns([](int) { return 0; }); break;
    case 'G':
    case '`': pass(); set_cursor(n - 1, st.y); break;
    case 'H':
    // Parameters are row first and count from 1, while set_cursor takes the column first and
    // counts from 0: 5;10 becomes set_cursor(9, 4).
    case 'f': pass(); set_cursor(csi.count >= 2 ? csi.param(1, 1) - 1 : 0, n - 1); break;
    case 'd': {
      pass();
      // Only the row changes. The source column is read before set_cursor and put back after it,
      // so the program's column and the screen's can still differ on the new row.
      const int src = std::min(st.col.src, cols() - 1);
      set_cursor(st.col.dst, n - 1);
      st.col.src = src;
      break;
    }
    case 'I':
      pass();
      // Capped at cols() steps, since n can be as large as kMaxValue.
      if (st.col.dst < cols())
        for (int i = 0; i < std::min(n, cols()); ++i) move_columns([&](int x) { return x >= cols() ? x : next_tab(x); });
      break;
    case 'Z':
      pass();
      if (st.col.dst < cols())
        for (int i = 0; i < std::min(n, cols()); ++i) move_columns([&](int x) { return x >= cols() ? x : previous_tab(x); });
      break;
    case 'J':
      // The alternate screen's erases leave the maps alone.
      if (alt_) {
        pass();
        return;
      }
      if (csi.param(0) == 2) {
        out_->clear_screen();  // dropped: the front end keeps the old screen in its scrollback
        erase_display(2);
      } else if (csi.param(0) == 3) {
        if (!settings_->ignore_scrollback_clear) pass();
      } else {
        pass();
        erase_display(csi.param(0));
      }
      break;
    case 'K':
      pass();
      if (!alt_) erase_line(csi.param(0));
      break;
    case '@':
    case 'P':
    case 'X': edit_cells(csi.final, n, sequence); break;
    case 'L':
    case 'M':
      pass();
      restrict_cursor();
      // Outside the margins the maps stay put. Inside, L moves them down by n and M moves them up,
      // between the cursor's row and the bottom margin.
      if (st.y >= st.top && st.y <= st.bottom)
        st.maps.move_range(row(), st.base + st.bottom, csi.final == 'L' ? n : -static_cast<std::int64_t>(n));
      break;
    case 'S': pass(); scroll_region(std::min(n, rows())); break;
    case 'T': pass(); scroll_region(-std::min(n, rows())); break;
    case 'r': {
      pass();
      const int top = csi.param(0, 1);
      int bottom = csi.count >= 2 ? csi.param(1) : 0;
      if (bottom == 0 || bottom > rows()) bottom = rows();
      // Margins that leave fewer than two rows are ignored, and the cursor then stays too. On 24
      // rows, 5;99 gives rows 4 to 23 counted from 0, while 5;5 changes nothing.
      if (bottom > top) {
        st.top = top - 1;
        st.bottom = bottom - 1;
        set_cursor(0, 0);
      }
      break;
    }
    case 's': pass(); save_cursor(); break;
    case 'u': pass(); restore_cursor(); break;
    case 'h':
    case 'l':
      pass();
      for (int i = 0; i < csi.count; ++i)
        if (csi.params[static_cast<std::size_t>(i)] == 4) insert_mode_ = csi.final == 'h';
      break;
    case 'n':
      pass();
      // The program learns where the screen's cursor is and goes by that from now on.
      if (csi.param(0) == 6) resync_row();
      break;
    case 'g':
      pass();
      // The screen column can equal cols(), which has no entry in `tabs`, hence the test before
      // indexing.
      if (csi.param(0) == 0 && st.col.dst < cols()) st.tabs[static_cast<std::size_t>(st.col.dst)] = 0;
      else if (csi.param(0) == 3) std::fill(st.tabs.begin(), st.tabs.end(), 0);
      break;
    case 'b':  // repeat the last character: the screen repeats what it shows there
      pass();
      if (st.join != 0) {
        // Asked before the advance, so it concerns the row where the repeat begins. Without a map
        // there, both columns simply become the new screen column.
        const bool mapped = st.maps.find(row()) != nullptr;
        int x = st.col.dst;
        advance_repeated(static_cast<std::size_t>(n), st.join, x);
        st.col.dst = x;
        if (mapped) resync_row();
        else st.col.src = x;
      }
      break;
    default: pass(); return;
  }
  fix_column();
}

// Modes other than 0, 1, 2 and 4 change nothing.
void ScreenTracker::erase_display(int mode) {
  auto& st = s();
  const std::int64_t here = row();
  if (mode == 0) {
    if (auto* map = st.maps.find(here); map != nullptr) {
      // The cursor's own row is kept up to the cursor, so text to its left still maps correctly.
      st.maps.at(here).prune(st.col.src);
      st.maps.tidy(here);
    }
    st.maps.erase_range(here + 1, st.base + rows() - 1);
  } else if (mode == 1) {
    // The cursor's row keeps its map: erasing its left part does not move the cells to the right
    // of it.
    st.maps.erase_range(st.base, here - 1);
  } else if (mode == 2 || mode == 4) {
    st.maps.clear();
  }
}

// Mode 1 changes nothing, because erasing the left part of a row leaves the remaining cells where
// they are.
void ScreenTracker::erase_line(int mode) {
  auto& st = s();
  const std::int64_t here = row();
  if (st.maps.find(here) == nullptr) return;
  if (mode == 0) {
    st.maps.at(here).prune(std::min(st.col.src, cols()));
    st.maps.tidy(here);
  } else if (mode == 2) {
    st.maps.erase(here);
  }
}

// Inserts (@), deletes (P) or erases (X) n cells as the program counts them, rewriting the count
// where the row's replaced text makes it differ on the screen.
void ScreenTracker::edit_cells(char final, int n, std::string_view sequence) {
  auto& st = s();
  restrict_cursor();
  const std::int64_t here = row();
  const RowMap* map = alt_ ? nullptr : st.maps.find(here);
  if (map == nullptr) {  // the program and the screen agree on this row
    out_->pass(sequence);
    fix_column();
    return;
  }
  // Both ends of the range are mapped and subtracted. If source columns 0 to 5 are shown in 3
  // cells, deleting 5 from column 0 gives remap(5) - remap(0) = 3, so the screen is told to delete
  // 3.
  const int from = map->remap(st.col.src);
  const int count = std::max(map->remap(st.col.src + n) - from, 0);
  if (final == '@') {
    out_->pass(sequence);
    st.maps.at(here).insert_cells(st.col.src, n, n);
  } else {
    // The program's n cells take `count` cells on the screen.
    if (count == n) out_->pass(sequence);
    else if (count > 0) out_->append(fmt::format("\x1b[{}{}", count, final));
    // Done even when `count` is 0 and nothing was sent, since the program's columns moved all the
    // same. X moves no cells, so its map stays.
    if (final == 'P') st.maps.at(here).delete_cells(st.col.src, n, count);
  }
  // May remove the row's entry, so `map` must not be used from here on.
  st.maps.tidy(here);
  fix_column();
}

}  // namespace bq::terminal_transform
