#include "bridge/hub.hpp"

#include <algorithm>
#include <vector>

#include "bridge/ws_session.hpp"

namespace bq::bridge {

bool Hub::add(const std::shared_ptr<WsSession>& s, const std::string& page) {
  std::vector<std::shared_ptr<WsSession>> replaced;
  {
    std::lock_guard lock(mutex_);
    if (!page.empty() && std::ranges::find(retired_, page) != retired_.end()) return false;
    {
      std::lock_guard room(room_mutex_);
      credits_.try_emplace(s.get());
      room_cv_.notify_all();  // output held while no page was connected may flow again
    }
    if (!page.empty()) {
      // Every other page steps back, also an older socket of this page load that has not closed yet.
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.empty()) {
          ++it;
          continue;
        }
        replaced.push_back(it->first);
        {
          std::lock_guard room(room_mutex_);
          if (credits_.erase(it->first.get()) > 0) room_cv_.notify_all();
        }
        it = sessions_.erase(it);
      }
      if (page != owner_) {
        if (!owner_.empty()) {
          retired_.push_back(owner_);
          if (retired_.size() > kRetiredPagesKept) retired_.pop_front();
        }
        owner_ = page;
        // Sent before anything newer can reach this session: the replay and later output stay in order.
        for (const auto& [pane, kept] : replay_) {
          for (const auto& frame : kept.frames) send_counted(s, frame);
        }
      }
    }
    sessions_.emplace(s, page);
  }
  for (auto& old : replaced) old->retire();
  return true;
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

void Hub::forget_output(std::uint8_t pane) {
  std::lock_guard lock(mutex_);
  replay_.erase(pane);
}

void Hub::keep_for_replay(const std::shared_ptr<const Frame>& frame) {
  if (frame->pane < 0) return;
  auto& kept = replay_[static_cast<std::uint8_t>(frame->pane)];
  kept.frames.push_back(frame);
  kept.bytes += frame->pane_bytes;
  // The oldest output goes first; the newest frame stays even when it alone is larger than the limit.
  while (kept.bytes > kReplayBytes && kept.frames.size() > 1) {
    kept.bytes -= kept.frames.front()->pane_bytes;
    kept.frames.pop_front();
  }
}

void Hub::send_counted(const std::shared_ptr<WsSession>& s, const std::shared_ptr<const Frame>& frame) {
  if (frame->counted) queued_ += frame->data.size();
  if (frame->pane >= 0) {
    std::lock_guard lock(room_mutex_);
    if (auto it = credits_.find(s.get()); it != credits_.end()) {
      it->second.sent(static_cast<std::uint8_t>(frame->pane), frame->pane_bytes);
    }
  }
  s->send(frame);  // only queues: the session writes on its own strand
}

void Hub::broadcast(const std::shared_ptr<const Frame>& frame) {
  // Under the lock, so that a page taking over gets each frame either in its replay or after it.
  std::lock_guard lock(mutex_);
  keep_for_replay(frame);
  for (const auto& [s, page] : sessions_) send_counted(s, frame);
}

}  // namespace bq::bridge
