#pragma once
// Threads for blocking work (children, dialogs, networks). Grows when every worker is busy, so a hung
// host never starves another pane's command; idle workers end after a while.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace bq::lib {

class WorkerPool {
public:
  explicit WorkerPool(std::size_t max_threads = 512, std::chrono::seconds idle_exit = std::chrono::seconds(30));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::move_only_function<void()> job);

private:
  void worker() noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  const std::size_t max_threads_;
  const std::chrono::seconds idle_exit_;
};

}  // namespace bq::lib
