#pragma once
// A local pane's running program: a PTY and the one thread that owns it. The thread reads the output
// (through the output stage), writes queued input as the terminal takes it, applies resizes, notices
// the program's exit, and at the end hangs up everything on the terminal. Input with nothing waiting
// before it goes into the terminal from the writer's own thread, so a keystroke wakes nobody on its way.
//
// Replaced or closed, a pane is ended: from that moment it reports nothing more under its pane id
// (each start is its own generation), and its program is hung up and reaped in the background.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "lib/owned_threads.hpp"
#include "panes/pane_log.hpp"
#include "panes/pane_program.hpp"
#include "panes/pane_status.hpp"
#include "platform/pty.hpp"

namespace bq::bridge {
struct EventSink;
}
namespace bq::terminal_transform {
class TransformSettingsCell;
}

namespace bq::panes {

struct LocalPaneStart {
  std::uint8_t pane_id = 0;
  platform::SpawnOptions program;
  platform::PtySize size;
  std::shared_ptr<PaneLog> log;                        // none: the output is not logged
  std::size_t read_size = 128;                         // bytes per read, 1..65536
  std::shared_ptr<const terminal_transform::TransformSettingsCell> transform;  // none: no replace rules
};

class LocalPane final : public PaneProgram {
public:
  // How long a hung-up program may take before what is left of it is killed.
  static constexpr std::chrono::milliseconds kHangUpGrace{1000};
  // Input waiting for a program that does not read; more is refused.
  static constexpr std::size_t kMaxQueuedInput = std::size_t{64} << 20;

  // Starts the program on a new PTY and the pane's thread, which `threads` owns: it outlives the pane
  // object for the hang-up, and stops (hanging up) when its owner stops it. The status must already
  // be `Connecting`. Fails when the PTY, the program or the thread cannot be started; nothing is left
  // running then.
  [[nodiscard]] static std::expected<std::unique_ptr<LocalPane>, std::string> start(
      LocalPaneStart start, std::shared_ptr<StatusBoard> statuses, bridge::EventSink& events,
      lib::OwnedThreads& threads);

  ~LocalPane() override;  // ends the pane
  LocalPane(const LocalPane&) = delete;
  LocalPane& operator=(const LocalPane&) = delete;

  // Ended once the pane has ended; Full when the input queue would pass its limit, and then for all
  // input until the queue has drained.
  WriteResult write(std::string bytes) override;
  bool write_at_password_prompt(std::string_view bytes) override;
  bool resize(platform::PtySize size) override;
  // Hangs the program up in the background.
  void end() override;
  bool running() const override;

  struct Core;

private:
  explicit LocalPane(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

}  // namespace bq::panes
