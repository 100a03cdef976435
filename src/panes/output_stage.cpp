#include "panes/output_stage.hpp"

#include "panes/visible.hpp"

namespace bq::panes {

void OutputStage::feed(std::string_view chunk) {
  const auto prompt = prompt_.feed(chunk);
  if (log_) log_->append(chunk);
  const bool connects = !connected_ && has_visible_byte(chunk);
  if (prompt || connects) {
    flush();
    if (prompt) reporter_.password_prompt(*prompt);
    if (connects) {
      connected_ = true;
      reporter_.connected();
    }
  }
  for (auto& piece : transform_.feed(chunk)) {
    // An erase starts a batch of its own: the view keeps the screen before it in the scrollback.
    if (piece.clear_screen) flush();
    if (!has_batch_) {
      batch_ = std::move(piece);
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
