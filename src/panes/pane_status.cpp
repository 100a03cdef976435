/*
 * Turns pane status changes and log losses into JSON events, and keeps the latest status per pane
 * in a map behind one mutex. Both ways of changing an entry store it and emit its event under that
 * lock; reading, erasing and clearing emit nothing.
 */
#include "panes/pane_status.hpp"

#include "bridge/sinks.hpp"
#include "json/api.hpp"

namespace bq::panes {

void emit_pane_status(bridge::EventSink& events, std::uint8_t pane_id, PaneStatus status) {
  events.emit("pane-status", json::to_json(PaneStatusPayload{pane_id, status}));
}

void emit_log_incomplete(bridge::EventSink& events, std::uint8_t pane_id, const LogLoss& loss) {
  events.emit("pane-log-incomplete", json::to_json(PaneLogIncompletePayload{pane_id, loss.logged_bytes, loss.reason}));
}

void StatusBoard::set(std::uint8_t pane_id, PaneStatus status, bridge::EventSink* events) {
  // The mutex is not recursive and stays held through the emit, so the sink must not call back
  // into this board.
  std::lock_guard lock(mutex_);
  statuses_[pane_id] = status;
  if (events != nullptr) emit_pane_status(*events, pane_id, status);
}

bool StatusBoard::change_if(std::uint8_t pane_id, const std::function<bool(PaneStatus)>& when, PaneStatus to,
                            bridge::EventSink& events) {
  std::lock_guard lock(mutex_);
  auto it = statuses_.find(pane_id);
  // A missing entry stays missing, so a late change cannot bring back an erased pane.
  if (it == statuses_.end() || !when(it->second)) return false;
  it->second = to;
  emit_pane_status(events, pane_id, to);
  return true;
}

std::optional<PaneStatus> StatusBoard::get(std::uint8_t pane_id) const {
  std::lock_guard lock(mutex_);
  auto it = statuses_.find(pane_id);
  if (it == statuses_.end()) return std::nullopt;
  return it->second;
}

void StatusBoard::erase(std::uint8_t pane_id) {
  std::lock_guard lock(mutex_);
  statuses_.erase(pane_id);
}

void StatusBoard::clear() {
  std::lock_guard lock(mutex_);
  statuses_.clear();
}

}  // namespace bq::panes
