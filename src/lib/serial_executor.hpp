#pragma once
// One thread of its own that runs jobs one at a time, in the order they were posted. The synchronous
// commands that need no window run here: they keep their one-at-a-time order among themselves, and a
// slow one (a key generated, a file rewritten) holds neither the window's event loop nor the keystrokes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace bq::lib {

class SerialExecutor {
public:
  SerialExecutor();
  // Runs nothing that is still queued; waits for the job that is running.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(std::move_only_function<void()> job);
  bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
  void run(std::stop_token stop) noexcept;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::jthread thread_;  // last: it starts once the queue exists
};

}  // namespace bq::lib
