/*
 * Runs posted jobs one after another on a single owned thread. Callers add to a queue under the
 * mutex and wake the thread, which takes the oldest job.
 */
#include "lib/serial_executor.hpp"

#include "lib/guarded_run.hpp"

namespace bq::lib {

SerialExecutor::SerialExecutor() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialExecutor::~SerialExecutor() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SerialExecutor::post(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::run(std::stop_token stop) noexcept {
  while (true) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;  // exit: stop requested
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The lock is released by now, so a job may itself call post() without a deadlock.
    guarded_run("serial", job);
  }
}

}  // namespace bq::lib
