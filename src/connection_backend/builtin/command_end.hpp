#pragma once
// How a session channel ended, a command's or a shell's: its exit status (when the server sent one),
// whether the server ended it at all (its exit, end of data or close, as opposed to the connection
// going away under it) and the head of its standard error. The hop's worker fills it as the messages
// arrive and marks it finished when the channel's relay ends; the one who ran the command waits for
// that.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace bq::connection_backend {

class CommandEnd {
public:
  // Enough for the first lines of an error; the rest is read and dropped, so the command never waits.
  static constexpr std::size_t kStderrKept = 4096;

  // Worker side.
  void set_exit_status(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
    ended_by_server_ = true;
  }
  // The server sent the channel's exit signal, end of data or close.
  void server_ended() {
    std::lock_guard lock(mutex_);
    ended_by_server_ = true;
  }
  void add_stderr(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    stderr_.append(bytes.substr(0, kStderrKept - std::min(kStderrKept, stderr_.size())));
  }
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ended_.notify_all();
  }

  // Waiter side: false when the deadline came first.
  [[nodiscard]] bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [&] { return finished_; });
  }
  std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  bool ended_by_server() const {
    std::lock_guard lock(mutex_);
    return ended_by_server_;
  }
  std::string stderr_head() const {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

private:
  mutable std::mutex mutex_;  // guards the four values below only
  std::condition_variable ended_;
  std::optional<int> status_;
  std::string stderr_;
  bool ended_by_server_ = false;
  bool finished_ = false;
};

}  // namespace bq::connection_backend
