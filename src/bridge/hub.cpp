#include "bridge/hub.hpp"

#include <vector>

#include "bridge/ws_session.hpp"

namespace bq::bridge {

void Hub::add(const std::shared_ptr<WsSession>& s) {
  {
    std::lock_guard lock(room_mutex_);
    credits_.try_emplace(s.get());
    room_cv_.notify_all();  // output held while no page was connected may flow again
  }
  std::lock_guard lock(mutex_);
  sessions_.insert(s);
}

void Hub::remove(const std::shared_ptr<WsSession>& s) {
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(s);
  }
  // What a page that left had not processed holds nothing back any more.
  std::lock_guard lock(room_mutex_);
  if (credits_.erase(s.get()) > 0) room_cv_.notify_all();
}

bool Hub::empty() const {
  std::lock_guard lock(mutex_);
  return sessions_.empty();
}

void Hub::release(const Frame& frame) {
  if (!frame.counted) return;
  const auto before = queued_.fetch_sub(frame.data.size());
  if (before >= kEventHighWater && before - frame.data.size() < kEventHighWater) {
    std::lock_guard lock(room_mutex_);
    room_cv_.notify_all();
  }
}

void Hub::ack(const WsSession* session, std::uint8_t pane, std::uint64_t bytes) {
  std::lock_guard lock(room_mutex_);
  auto it = credits_.find(session);
  if (it != credits_.end() && it->second.acked(pane, bytes)) room_cv_.notify_all();
}

bool Hub::wait_for_room(std::uint8_t pane, std::chrono::milliseconds timeout) {
  std::unique_lock lock(room_mutex_);
  const auto room = [&] {
    // With no page connected nobody reads the output: the pane's log must not grow for nobody.
    if (credits_.empty()) return false;
    if (queued_.load() >= kEventHighWater) return false;
    for (const auto& [session, credit] : credits_) {
      if (credit.held(pane)) return false;
    }
    return true;
  };
  if (room()) return true;
  return room_cv_.wait_for(lock, timeout, room);
}

void Hub::broadcast(const std::shared_ptr<const Frame>& frame) {
  std::vector<std::shared_ptr<WsSession>> targets;
  {
    std::lock_guard lock(mutex_);
    targets.assign(sessions_.begin(), sessions_.end());
  }
  // Counted per session that gets it: each copy waits in its own queue.
  if (frame->counted) queued_ += frame->data.size() * targets.size();
  if (frame->pane >= 0) {
    std::lock_guard lock(room_mutex_);
    for (auto& s : targets) {
      if (auto it = credits_.find(s.get()); it != credits_.end()) {
        it->second.sent(static_cast<std::uint8_t>(frame->pane), frame->pane_bytes);
      }
    }
  }
  for (auto& s : targets) s->send(frame);
}

}  // namespace bq::bridge
