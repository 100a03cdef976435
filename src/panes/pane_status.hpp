#pragma once
// The connection status of each local pane, and the `pane-status` events that report its changes;
// also the `pane-log-incomplete` event, by which a pane tells once that its log stopped.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "panes/pane_log.hpp"
#include "panes/records.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::panes {

void emit_pane_status(bridge::EventSink& events, std::uint8_t pane_id, PaneStatus status);
void emit_log_incomplete(bridge::EventSink& events, std::uint8_t pane_id, const LogLoss& loss);

class StatusBoard {
public:
  // Sets the status and reports it (while the lock is held, so reports leave in the order of changes).
  void set(std::uint8_t pane_id, PaneStatus status, bridge::EventSink* events);
  // Sets `to` and reports it when the pane has an entry for which `when` holds; true when it did.
  bool change_if(std::uint8_t pane_id, const std::function<bool(PaneStatus)>& when, PaneStatus to,
                 bridge::EventSink& events);
  std::optional<PaneStatus> get(std::uint8_t pane_id) const;
  void erase(std::uint8_t pane_id);
  void clear();

private:
  mutable std::mutex mutex_;
  std::map<std::uint8_t, PaneStatus> statuses_;
};

}  // namespace bq::panes
