/*
 * Stores events under a mutex, because a call may emit from a worker thread while the test reads
 * or waits. The readers work on copies, and each new event wakes a waiting test.
 */
#pragma once
// An event sink for the assistant's tests that records every event; tests wait on a condition, never a
// fixed time.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "bridge/sinks.hpp"

namespace bq::assistant::test {

class RecordingEvents final : public bridge::EventSink {
public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
    changed_.notify_all();
  }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}

  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Leaves out the debug event, so tests can compare exact sequences without it.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [n, p] : all()) {
      if (n != "llm-input-debug") out.push_back(n);
    }
    return out;
  }
  std::string content() const {
    std::string out;
    for (const auto& [n, p] : all()) {
      if (n == "llm-response-delta") out += p["delta"].get<std::string>();
    }
    return out;
  }
  bool wait_content(std::string_view text, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    // Joins the deltas itself, since content() would lock the mutex already held here. Joining
    // also finds text split over two deltas. The condition is checked before waiting, so text
    // already present returns at once; false means that the time ran out.
    return changed_.wait_for(lock, within, [&] {
      std::string out;
      for (const auto& [n, p] : events_) {
        if (n == "llm-response-delta") out += p["delta"].get<std::string>();
      }
      return out.find(text) != std::string::npos;
    });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace bq::assistant::test
