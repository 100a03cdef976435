#pragma once
// Threads for blocking work (children, dialogs, networks). Grows when every worker is busy, so a hung
// host never starves another pane's command; idle workers end after a while.
// Destroyed, it runs what is queued and waits for every worker.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "lib/owned_threads.hpp"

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
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t live_ = 0;  // workers started and not ended
  std::size_t idle_ = 0;
  bool stopping_ = false;
  const std::size_t max_threads_;
  const std::chrono::seconds idle_exit_;
  OwnedThreads threads_;  // last: the destructor joins them before the queue goes
};

}  // namespace bq::lib
