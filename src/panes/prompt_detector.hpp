#pragma once
// Notices when a program on a local pane asks for a password, from the last 512 bytes of its output,
// and when that prompt has been answered (a line end arrives and the prompt no longer matches). A
// prompt asked again (a rejection, then the prompt once more) is reported again even when it comes in
// the same chunk as the rejection: the output went on to a new line with text on it before it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bq::panes {

struct PromptChange {
  bool matched = false;
  std::string matched_text;  // the prompt as matched (escape sequences removed); empty when it went away
};

class PromptDetector {
public:
  static constexpr std::size_t kTailSize = 512;

  // Feeds one chunk of raw output; a change to report, if any.
  std::optional<PromptChange> feed(std::string_view chunk);
  bool active() const { return active_; }
  // The prompt is the last thing the program wrote: the output so far ends in it, with no line end
  // after it (an answered prompt's echo ends the line). Only then is input certainly the answer.
  bool showing() const { return showing_; }

private:
  void note_progress(std::string_view chunk);

  std::string tail_;
  bool active_ = false;
  bool showing_ = false;
  // Since the prompt was reported: a line end came, and then text other than white space.
  bool after_line_end_ = false;
  bool moved_on_ = false;
};

// The tail as the detector sees it: decoded as UTF-8 (bad bytes become U+FFFD) and with OSC strings,
// CSI sequences and other escapes removed.
std::string clean_terminal_text(std::string_view raw);

}  // namespace bq::panes
