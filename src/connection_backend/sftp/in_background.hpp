#pragma once
// Letting go of SFTP sessions off the calling thread: a release may wait a moment for a channel or a
// child to go, which a command answering the page should not.
#include <functional>
#include <string_view>

namespace bq::sftp {

// Runs `job` on a thread of its own, or here when no thread can be had. A failure is one diagnostic
// line tagged `op`.
void in_background(std::move_only_function<void()> job, std::string_view op);

// How many of those jobs have not finished yet (a release that ends after its session is gone still
// runs until then).
[[nodiscard]] int background_jobs_running();

}  // namespace bq::sftp
