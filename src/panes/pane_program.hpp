#pragma once
// What runs in a terminal pane, whatever runs it: a local program on a PTY, or a built-in SSH session.
// The pane commands reach a pane's program only through this.
#include <string>
#include <string_view>

#include "platform/pty.hpp"

namespace bq::panes {

// What became of input offered to a pane's program.
enum class WriteResult {
  Queued,
  Ended,  // the program takes no input any more: nothing to show, the pane's status says it ended
  // The program is not reading: its queue is at its limit. Once input has been refused, all input is
  // refused until everything queued before it has gone in, so the program never gets input with a
  // hole in it.
  Full,
};

class PaneProgram {
public:
  virtual ~PaneProgram() = default;  // ends the program
  // Queues bytes for the program; never blocks.
  virtual WriteResult write(std::string bytes) = 0;
  // Queues a saved password as input, but only while the program's last output is a password prompt,
  // so that it can only be the answer: never echoed by a shell, never run as a command. Programs
  // that cannot tell refuse. False when nothing was queued.
  virtual bool write_at_password_prompt(std::string_view bytes) {
    (void)bytes;
    return false;
  }
  // Queues a new terminal size. False when the program can take none any more.
  virtual bool resize(platform::PtySize size) = 0;
  // Stops every report under the pane's id at once and ends the program in the background. Idempotent.
  virtual void end() = 0;
  // False once the program's worker has ended: nothing written or resized reaches it any more.
  virtual bool running() const = 0;
};

}  // namespace bq::panes
