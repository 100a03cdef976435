#include "connection_backend/sftp/in_background.hpp"

#include <memory>
#include <stop_token>
#include <string>

#include "base/diag.hpp"

namespace bq::sftp {

void in_background(lib::OwnedThreads& threads, std::move_only_function<void()> job, std::string_view op) {
  // Shared, so the job is still here to run when no thread can be started.
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
  auto run = [shared, op = std::string(op)](std::stop_token = {}) noexcept {
    try {
      (*shared)();
    } catch (...) {
      base::diag(op, "releasing a session failed");
    }
  };
  if (!threads.start(op, run)) run();
}

}  // namespace bq::sftp
