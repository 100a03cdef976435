#include "lib/worker_pool.hpp"

#include "lib/guarded_run.hpp"

namespace bq::lib {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::seconds idle_exit)
    : max_threads_(max_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  threads_.stop_and_join();  // each worker runs what is queued, then ends
}

void WorkerPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || live_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  if (threads_.start("worker", [this](std::stop_token) { worker(); })) ++live_;
  else wake_.notify_one();  // no thread to be had: a busy worker takes it when it is free
}

// exit: idle for idle_exit_ with nothing queued, or the pool is being destroyed.
void WorkerPool::worker() noexcept {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      guarded_run("worker", job);
      job = nullptr;  // what the job held goes before the next one starts
      lock.lock();
      continue;
    }
    if (stopping_) break;  // exit: shutting down
    ++idle_;
    const bool woke = wake_.wait_for(lock, idle_exit_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woke) break;  // exit: idle too long
  }
  --live_;
}

}  // namespace bq::lib
