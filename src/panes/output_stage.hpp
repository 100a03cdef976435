#pragma once
// What a local pane's reader does with each chunk it reads, in this order: the password-prompt test on
// the last 512 bytes, the raw bytes to the pane log, `Connected` at the first visible byte, the output
// transformer, and the pieces gathered into one `pty-output` batch. A batch goes out when the caller
// flushes it (no more output waiting, or it is full), and before any prompt or status report, so the
// page sees events in the order the output caused them.
#include <cstddef>
#include <memory>
#include <string_view>

#include "panes/output_transform.hpp"
#include "panes/pane_log.hpp"
#include "panes/prompt_detector.hpp"

namespace bq::panes {

// Where the stage's reports go; the running pane drops them once it has been replaced or closed.
struct PaneReporter {
  virtual ~PaneReporter() = default;
  virtual void password_prompt(const PromptChange& change) = 0;
  virtual void connected() = 0;
  virtual void output(const OutputPiece& batch) = 0;  // may wait until the page has room
};

class OutputStage {
public:
  static constexpr std::size_t kMaxBatch = 64 * 1024;

  OutputStage(PaneReporter& reporter, std::shared_ptr<PaneLog> log, OutputTransform transform)
      : reporter_(reporter), log_(std::move(log)), transform_(std::move(transform)) {}

  void feed(std::string_view chunk);
  // Sends the gathered batch, if there is one.
  void flush();
  bool pending() const { return has_batch_; }
  bool full() const { return batch_.data.size() >= kMaxBatch; }
  std::size_t pending_bytes() const { return has_batch_ ? batch_.data.size() : 0; }

private:
  PaneReporter& reporter_;
  std::shared_ptr<PaneLog> log_;
  OutputTransform transform_;
  PromptDetector prompt_;
  bool connected_ = false;
  OutputPiece batch_;
  bool has_batch_ = false;
};

}  // namespace bq::panes
