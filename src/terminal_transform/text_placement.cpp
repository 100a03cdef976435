// Text runs: the replace rules, where the result lands on the screen, and the row's column map.
#include "terminal_transform/display_width.hpp"
#include "terminal_transform/screen_tracker.hpp"

namespace bq::terminal_transform {

void ScreenTracker::on_text(std::string_view run) { place_text(run); }

void ScreenTracker::place_text(std::string_view run) {
  auto& st = s();
  WidthCounter counter(st.join);
  const int orig_w = static_cast<int>(counter.advance(run));
  std::string_view emitted = run;
  int new_w = orig_w;
  int new_join = counter.join();
  bool replaced = false;

  const RuleSet& rules = *settings_->rules;
  if (!alt_ && !rules.empty() && counter.well_formed() && apply_replace_rules(rules, run, orig_w, pieces_, rule_scratch_)) {
    scratch_.clear();
    for (const auto& piece : pieces_) scratch_ += piece.text;
    if (scratch_ != run) {
      WidthCounter result(st.join);
      widths_.clear();
      int total = 0;
      for (const auto& piece : pieces_) total += widths_.emplace_back(static_cast<int>(result.advance(piece.text)));
      // Text whose width changed is only used where it stays clear of the right edge, so that the
      // terminal wraps exactly where the program expects it to.
      if (total == orig_w || (st.col.src + orig_w < cols() && st.col.dst + total < cols())) {
        replaced = true;
        emitted = scratch_;
        new_w = total;
        new_join = result.join();
      }
    }
  }
  if (replaced) out_->append_text(emitted);
  else out_->pass_text(run);

  if (alt_) {
    int x = st.col.dst;
    int join = st.join;
    simulate_print(run, x, join);
    st.col = {x, x};
    st.join = join;
    return;
  }

  const int start_src = st.col.src;
  const int start_dst = st.col.dst;
  const std::int64_t here = row();
  if (start_src + orig_w <= cols() && start_dst + new_w <= cols()) {
    if (replaced || start_src != start_dst || st.maps.find(here) != nullptr) {
      written_.clear();
      if (replaced) {
        int d = start_dst;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
          const int pw = widths_[i];
          if (pw != 0 || pieces_[i].src_start != pieces_[i].src_end)
            written_.push_back({start_src + pieces_[i].src_start, start_src + pieces_[i].src_end, d, d + pw});
          d += pw;
        }
      } else if (orig_w != 0) {
        written_.push_back({start_src, start_src + orig_w, start_dst, start_dst + new_w});
      }
      map_written(start_src, orig_w, new_w);
    }
    st.col.src += orig_w;
    st.col.dst += new_w;
    st.join = new_join;
    return;
  }

  // The text reaches past the right edge and the terminal wraps it onto the next rows.
  const bool in_step = !replaced && start_src == start_dst && st.maps.find(here) == nullptr && !insert_mode_;
  if (!in_step && st.maps.find(here) != nullptr) {
    st.maps.at(here).prune(start_src);
    st.maps.tidy(here);
  }
  int x = start_dst;
  int join = st.join;
  simulate_print(emitted, x, join);
  // Where the program and the screen were in step they stay so; otherwise the program's view of
  // these rows cannot be followed and the screen's cursor is taken as true.
  st.col = {x, x};
  st.join = join;
}

void ScreenTracker::map_written(int start_src, int orig_w, int new_w) {
  auto& st = s();
  const std::int64_t here = row();
  RowMap& map = st.maps.at(here);
  if (insert_mode_) map.insert_cells(start_src, orig_w, new_w);
  map.replace_range(start_src, start_src + orig_w, written_);
  st.maps.tidy(here);
  st.maps.limit_around(here, kMaxMappedRows);
}

void ScreenTracker::advance_repeated(std::size_t count, int w, int& x) {
  auto& st = s();
  const int width = cols();
  // More than a screenful only scrolls the screen further; that much is enough to follow it.
  count = std::min(count, static_cast<std::size_t>(width) * static_cast<std::size_t>(std::min(rows(), 1000) + 1));
  while (count > 0) {
    if (x + w > width) {
      if (!autowrap_) {  // every further character lands on the last columns
        x = w == 1 ? width : width - 1;
        return;
      }
      index();
      x = 0;
      if (!alt_) st.maps.erase(row());  // the row is written again from its start
    }
    const std::size_t fit = static_cast<std::size_t>(std::max((width - x) / w, 1));
    const std::size_t take = std::min(count, fit);
    x = std::min(x + static_cast<int>(take) * w, width);
    count -= take;
  }
}

void ScreenTracker::simulate_print(std::string_view text, int& x, int& join) {
  const int width = cols();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t ascii = end_of_printable_ascii(text, i) - i;  // one column each
    if (ascii > 0) {
      i += ascii;
      join = 1;
      advance_repeated(ascii, 1, x);
      continue;
    }
    char32_t code = static_cast<unsigned char>(text[i]);
    if (code < 0x80) {
      ++i;
    } else {
      const Utf8Step step = decode_utf8(text, i);
      i += step.length;
      if (!step.valid) continue;
      code = step.code;
      if (code < 0xA0) {  // C1 controls are not printed
        join = 0;
        continue;
      }
    }
    const int w = char_width(code);
    if (w == 0) {
      if (join == 0) x = std::min(x + 1, width);  // a zero-width character with nothing to join
      continue;
    }
    join = w;
    advance_repeated(1, w, x);
  }
}

}  // namespace bq::terminal_transform
