#pragma once
// An event sink standing in for the page's prompt dialogs: it records every built-in SSH prompt and
// answers it through the broker with what the test's script says (or leaves it open for the test).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/sinks.hpp"
#include "connection_backend/prompt/prompt_broker.hpp"

namespace bq::test {

class PromptSink final : public bridge::EventSink {
public:
  struct Event {
    std::string name;
    Json payload;
  };
  // Given a prompt's payload: the answer, or nothing to leave it open.
  using HostKeyScript = std::function<std::optional<bool>(const Json&)>;
  using AuthScript = std::function<std::optional<connection_backend::AuthResponse>(const Json&)>;

  explicit PromptSink(connection_backend::PromptBroker& broker) : broker_(broker) {}
  void on_host_key(HostKeyScript script) { host_key_ = std::move(script); }
  void on_auth(AuthScript script) { auth_ = std::move(script); }

  void emit(std::string_view name, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
    }
    cv_.notify_all();
    const auto id = payload.value("request_id", std::uint64_t{0});
    if (name == "builtin-host-key-prompt" && host_key_) {
      if (auto accepted = host_key_(payload)) (void)broker_.respond_host_key({id, *accepted});
    } else if (name == "builtin-auth-prompt" && auth_) {
      if (auto answer = auth_(payload)) {
        answer->request_id = id;
        (void)broker_.respond_auth(std::move(*answer));
      }
    }
  }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` events have arrived; false when `timeout` passes first.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

private:
  connection_backend::PromptBroker& broker_;
  HostKeyScript host_key_;
  AuthScript auth_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace bq::test
