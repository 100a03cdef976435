#pragma once
// The road from the pane commands to a built-in SSH session. The panes area knows nothing of SSH: the
// area that runs built-in sessions makes the starter, app/ registers it as shared state, and `init_pty` and
// `reconnect_pane` call it for an `ssh` pane under the `builtin` terminal backend. The program it
// answers is the pane's like any other: input, resizes and the end reach it through PaneProgram.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "panes/pane_log.hpp"
#include "panes/pane_program.hpp"
#include "panes/pane_status.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::panes {

struct BuiltinPaneStart {
  std::uint8_t pane_id = 0;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  std::string host;                    // the host alias, as the page sent it
  std::shared_ptr<PaneLog> log;        // none: the output is not logged
  std::shared_ptr<StatusBoard> statuses;
  bridge::EventSink* events = nullptr;
};

// Why a session cannot start: the error that answers the pane command, and what the pane's screen
// shows of it (terminal text, as it is), so the pane says why as a session that fails later does.
struct BuiltinStartRefusal {
  std::string answer;
  std::string screen;
};

// The program that runs the session, or its refusal (nothing is left running then).
using BuiltinPaneStarter =
    std::function<std::expected<std::unique_ptr<PaneProgram>, BuiltinStartRefusal>(BuiltinPaneStart start)>;

// The registered starter; fixed once made.
struct BuiltinPanes {
  const BuiltinPaneStarter starter;
};

// Refused with a plain text (and no screen of its own) when no starter was registered (`panes` null).
[[nodiscard]] std::expected<std::unique_ptr<PaneProgram>, BuiltinStartRefusal> start_builtin_pane(
    const BuiltinPanes* panes, BuiltinPaneStart start);

}  // namespace bq::panes
