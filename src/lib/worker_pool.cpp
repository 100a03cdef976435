#include "lib/worker_pool.hpp"

#include <exception>
#include <thread>

#include "base/diag.hpp"

namespace bq::lib {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::seconds idle_exit)
    : max_threads_(max_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { worker(); }).detach();
}

// exit: idle for idle_exit_ with nothing queued, or the pool is being destroyed.
void WorkerPool::worker() noexcept {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        base::diag("worker", e.what());
      } catch (...) {
        base::diag("worker", "unknown failure");
      }
      lock.lock();
      continue;
    }
    if (stopping_) break;  // exit: shutting down
    ++idle_;
    const bool woke = wake_.wait_for(lock, idle_exit_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woke) break;  // exit: idle too long
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

}  // namespace bq::lib
