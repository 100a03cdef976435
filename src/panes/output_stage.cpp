/*
 * Passes each chunk of a pane's output to the log, then through the transformer into a growing
 * batch. Prompt, loss and connection reports go out after the batch gathered earlier and before
 * the chunk's own output. The caller must flush the last batch, as feed() sends one only ahead of
 * a report or an erase.
 */
#include "panes/output_stage.hpp"

#include "panes/visible.hpp"

namespace bq::panes {

// size_ is declared before transform_, so it copies the pointer before the move empties it.
OutputStage::OutputStage(PaneReporter& reporter, std::shared_ptr<PaneLog> log,
                         std::shared_ptr<const terminal_transform::TransformSettingsCell> settings,
                         std::shared_ptr<const PaneSizeCell> size, bool detect_prompts)
    : reporter_(reporter), log_(std::move(log)), size_(size), transform_(std::move(settings), std::move(size)),
      detect_prompts_(detect_prompts) {}

void OutputStage::feed(std::string_view chunk) {
  const auto prompt = detect_prompts_ ? prompt_.feed(chunk) : std::nullopt;
  std::optional<LogLoss> lost;
  if (log_) {
    // The width is noted ahead of the bytes that follow it; 0 stands for no known size.
    if (const std::uint16_t columns = size_ ? size_->load().cols : 0; columns != noted_columns_) {
      log_->note_columns(columns);
      noted_columns_ = columns;
    }
    log_->append(chunk);
    lost = log_->take_unreported_loss();
  }
  const bool connects = !connected_ && has_visible_byte(chunk);
  if (prompt || lost || connects) {
    flush();
    if (prompt) reporter_.password_prompt(*prompt);
    if (lost) reporter_.log_incomplete(*lost);
    if (connects) {
      connected_ = true;
      reporter_.connected();
    }
  }
  for (auto& chunk_out : transform_.feed(chunk)) {
    OutputPiece piece{std::string(reinterpret_cast<const char*>(chunk_out.data.data()), chunk_out.data.size()),
                      chunk_out.clear_screen, chunk_out.has_visible_content};
    // An erase starts a batch of its own: the view keeps the screen before it in the scrollback.
    if (piece.clear_screen) flush();
    if (!has_batch_) {
      batch_ = std::move(piece);
      // An erase without data still makes a batch; an empty piece without one does not.
      has_batch_ = batch_.clear_screen || !batch_.data.empty();
      continue;
    }
    batch_.data += piece.data;
    batch_.has_visible_content = batch_.has_visible_content || piece.has_visible_content;
  }
}

void OutputStage::flush() {
  if (!has_batch_) return;
  reporter_.output(batch_);
  batch_ = OutputPiece{};
  has_batch_ = false;
}

}  // namespace bq::panes
