#pragma once
// An event sink for pane tests: keeps every event, the pty-output bytes per pane, can pretend the
// page has no room for more output, and can hold a pane's thread inside its next pty-output.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/sinks.hpp"

namespace bq::test {

class RecordingSink final : public bridge::EventSink {
public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
    cv_.notify_all();
  }
  void emit_pty_output(std::uint8_t pane_id, bool clear, bool visible, std::span<const std::byte> data) override {
    std::unique_lock lock(mutex_);
    if (hold_) {
      ++held_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold_; });
      --held_;
    }
    output_[pane_id].append(reinterpret_cast<const char*>(data.data()), data.size());
    ++frames_;
    events_.push_back({"pty-output", Json{{"pane_id", pane_id}, {"clear_screen", clear}, {"has_visible_content", visible}}});
    cv_.notify_all();
  }
  bool wait_for_output_room(std::uint8_t, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return room_.load(); });
  }

  void set_room(bool room) {
    std::lock_guard lock(mutex_);
    room_ = room;
    cv_.notify_all();
  }
  // While on, a pty-output waits in the emitting thread until it is turned off.
  void hold_output(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    cv_.notify_all();
  }
  // Waits until a thread is held in a pty-output.
  bool wait_held(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return held_ > 0; });
  }
  std::string output(std::uint8_t pane_id) const {
    std::lock_guard lock(mutex_);
    auto it = output_.find(pane_id);
    return it == output_.end() ? std::string() : it->second;
  }
  std::size_t frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `done` holds over the recorded state.
  template <class F>
  bool wait(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return done(events_, output_); });
  }
  bool wait_output(std::uint8_t pane_id, const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait([&](const auto&, const auto& out) {
      auto it = out.find(pane_id);
      return it != out.end() && it->second.find(needle) != std::string::npos;
    }, timeout);
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::map<std::uint8_t, std::string> output_;
  std::size_t frames_ = 0;
  std::atomic<bool> room_{true};
  bool hold_ = false;
  int held_ = 0;
};

}  // namespace bq::test
