#pragma once
// Letting go of SFTP sessions off the calling thread: a release may wait a moment for a channel or a
// child to go, which a command answering the page should not.
#include <functional>
#include <string_view>

#include "lib/owned_threads.hpp"

namespace bq::sftp {

// Runs `job` on a thread that `threads` owns, or here when no thread can be had. A failure is one
// diagnostic line tagged `op`.
void in_background(lib::OwnedThreads& threads, std::move_only_function<void()> job, std::string_view op);

}  // namespace bq::sftp
