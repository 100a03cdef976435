#pragma once
// Follows the cursor of a pane's terminal twice: where the program running in the pane believes it
// is (source columns) and where the screen has it (destination columns), and writes the output that
// keeps the two in step around replaced text. Where no row holds replaced text the output is the
// input unchanged: relative moves stay relative, so nothing depends on knowing how far the screen has
// scrolled. Rows are counted so that a row keeps its number while the screen scrolls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_transform/chunk_writer.hpp"
#include "terminal_transform/column_map.hpp"
#include "terminal_transform/pane_size.hpp"
#include "terminal_transform/replace_text.hpp"
#include "terminal_transform/rule_set.hpp"
#include "terminal_transform/sequence_scanner.hpp"

namespace bq::terminal_transform {

struct TrackedCursor {
  int src = 0;  // the program's column; the number of columns means "past the last, wrap pending"
  int dst = 0;  // the screen's column
};

struct SavedCursor {
  std::int64_t row = 0;
  TrackedCursor col;
};

// The state of one of the two screens (main and alternate).
struct ScreenState {
  int y = 0;               // screen row of the cursor
  std::int64_t base = 0;   // rows scrolled off the top so far: a row's number is base + its screen row
  TrackedCursor col;
  int top = 0;             // scroll margins, screen rows, both included
  int bottom = 0;
  std::optional<SavedCursor> saved;
  RowMaps maps;
  std::vector<char> tabs;  // tab stops by screen column
  int join = 0;            // width of the last printed character, 0 after anything else
};

class ScreenTracker final : public SequenceSink {
public:
  static constexpr std::size_t kMaxMappedRows = 1024;

  explicit ScreenTracker(PaneSize size);

  PaneSize size() const { return size_; }
  // The pane was resized: every column map is dropped and both cursors take the screen's position.
  void resize(PaneSize size);
  // Output of the coming bytes goes to `out`, with these settings.
  void begin(const TransformSettings& settings, ChunkWriter& out);

  void on_text(std::string_view run) override;
  void on_control(std::string_view byte) override;
  void on_escape(std::string_view sequence) override;
  void on_csi(std::string_view sequence) override;
  void on_opaque(std::string_view bytes) override;

  // For tests: the state as the tracker sees it.
  const ScreenState& screen() const { return alt_ ? alt_screen_ : main_; }
  bool on_alternate_screen() const { return alt_; }

private:
  struct Csi;
  ScreenState& s() { return alt_ ? alt_screen_ : main_; }
  std::int64_t row() const { return screen().base + screen().y; }
  int cols() const { return size_.cols; }
  int rows() const { return rows_; }

  // Cursor effects as the terminal applies them, to both columns.
  template <class F>
  void move_columns(F&& f) {
    auto& col = s().col;
    col.src = f(col.src);
    col.dst = f(col.dst);
  }
  void restrict_cursor(bool allow_pending = false);
  void set_cursor(int x, int y);
  void index();          // down one row, scrolling at the bottom margin
  void reverse_index();  // up one row, scrolling back at the top margin
  void scroll_region(int n);  // content of the scroll region moves up n rows (down when negative)
  void control_effect(unsigned char byte);
  void save_cursor();
  void restore_cursor();
  void switch_screen(bool to_alternate, int mode);
  void full_reset();
  void reset_tabs(int from);
  int next_tab(int x) const;
  int previous_tab(int x) const;

  // After a move: puts the screen's cursor where the program's cursor stands on this row.
  void fix_column();
  // Gives up the program's view of the current row: the screen's cursor is taken as true.
  void resync_row();
  void emit_column(int col);

  void dispatch_csi(const Csi& csi, std::string_view sequence);
  void erase_display(int mode);
  void erase_line(int mode);
  void edit_cells(char final, int n, std::string_view sequence);

  void place_text(std::string_view run);
  void simulate_print(std::string_view text, int& x, int& join);
  // `count` characters of width `w` printed from column `x`, wrapping as the terminal does.
  void advance_repeated(std::size_t count, int w, int& x);
  void map_written(int start_src, int orig_w, int new_w);

  PaneSize size_;
  int rows_ = 1;
  ScreenState main_;
  ScreenState alt_screen_;
  bool alt_ = false;
  bool origin_mode_ = false;
  bool autowrap_ = true;
  bool insert_mode_ = false;

  const TransformSettings* settings_ = nullptr;
  ChunkWriter* out_ = nullptr;
  std::vector<TextPiece> pieces_;
  RuleScratch rule_scratch_;
  std::vector<ColumnSegment> written_;
  std::vector<int> widths_;
  std::string scratch_;
};

}  // namespace bq::terminal_transform
