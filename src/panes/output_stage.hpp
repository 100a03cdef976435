#pragma once
// What a pane's reader does with each chunk it reads, in this order: the password-prompt test on
// the last 512 bytes (local panes only), the raw bytes to the pane log (with the terminal's width
// whenever it changed, and the news, once, that the log could not be written whole), `Connected` at the first visible byte, the output
// transformer (the user's replace rules, cursor re-mapping, erase-display turned into a flag), and the
// pieces gathered into one `pty-output` batch. A batch goes out when the caller
// flushes it (no more output waiting, or it is full), and before any prompt or status report, so the
// page sees events in the order the output caused them.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "panes/pane_log.hpp"
#include "panes/prompt_detector.hpp"
#include "terminal_transform/api.hpp"

namespace bq::panes {

// One piece of output for the view. `clear_screen`: the display is erased before `data` is written.
struct OutputPiece {
  std::string data;
  bool clear_screen = false;
  bool has_visible_content = false;
};

using PaneSizeCell = terminal_transform::PaneSizeCell;

// Where the stage's reports go; the running pane drops them once it has been replaced or closed.
struct PaneReporter {
  virtual ~PaneReporter() = default;
  virtual void password_prompt(const PromptChange& change) = 0;
  virtual void connected() = 0;
  // The pane's log could not be written whole (once per log): the user is told, output goes on.
  virtual void log_incomplete(const LogLoss& loss) = 0;
  virtual void output(const OutputPiece& batch) = 0;  // may wait until the page has room
};

class OutputStage {
public:
  static constexpr std::size_t kMaxBatch = 64 * 1024;

  // The replace rules are those `settings` holds (none without it); it follows the settings store, so
  // a running pane follows rule changes.
  // `detect_prompts`: false for a built-in SSH session, whose secrets go through its own dialogs.
  OutputStage(PaneReporter& reporter, std::shared_ptr<PaneLog> log, std::shared_ptr<const terminal_transform::TransformSettingsCell> settings,
              std::shared_ptr<const PaneSizeCell> size, bool detect_prompts = true);

  void feed(std::string_view chunk);
  // Sends the gathered batch, if there is one.
  void flush();
  bool pending() const { return has_batch_; }
  bool full() const { return batch_.data.size() >= kMaxBatch; }
  std::size_t pending_bytes() const { return has_batch_ ? batch_.data.size() : 0; }
  // A password prompt ends the output read so far (see PromptDetector::showing).
  bool prompt_showing() const { return prompt_.showing(); }

private:
  PaneReporter& reporter_;
  std::shared_ptr<PaneLog> log_;
  std::shared_ptr<const PaneSizeCell> size_;
  std::uint16_t noted_columns_ = 0;  // the width last noted in the log
  terminal_transform::OutputTransformer transform_;
  PromptDetector prompt_;
  bool detect_prompts_ = true;
  bool connected_ = false;
  OutputPiece batch_;
  bool has_batch_ = false;
};

}  // namespace bq::panes
