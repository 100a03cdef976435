#include "connection_backend/sftp/in_background.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "base/diag.hpp"

namespace bq::sftp {
namespace {

std::atomic<int> running{0};

}  // namespace

int background_jobs_running() { return running.load(); }

void in_background(std::move_only_function<void()> job, std::string_view op) {
  auto run = [op = std::string(op)](std::move_only_function<void()>& f) noexcept {
    try {
      f();
    } catch (...) {
      base::diag(op, "releasing a session failed");
    }
    running.fetch_sub(1);
  };
  // Shared, so the job is still here to run when no thread can be started.
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
  running.fetch_add(1);
  try {
    std::thread([run, shared]() noexcept { run(*shared); }).detach();
  } catch (const std::system_error&) {
    run(*shared);
  }
}

}  // namespace bq::sftp
