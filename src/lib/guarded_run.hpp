#pragma once
// The top of every job and thread body: whatever the job throws becomes one diagnostic line tagged
// with the operation's name, and only the job ends, never the thread that ran it or the program.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/diag.hpp"

namespace bq::lib {

// Runs `job()`; false when it threw (the one line already printed: "[op] context: what", or
// "[op] what" without a context).
template <class F>
bool guarded_run(std::string_view op, std::string_view context, F&& job) noexcept {
  const auto say = [&](std::string_view what) noexcept {
    try {
      base::diag(op, context.empty() ? std::string(what) : std::string(context).append(": ").append(what));
    } catch (...) {
    }
  };
  try {
    std::forward<F>(job)();
    return true;
  } catch (const std::exception& e) {
    say(e.what());
  } catch (...) {
    say("unknown failure");
  }
  return false;
}

template <class F>
bool guarded_run(std::string_view op, F&& job) noexcept {
  return guarded_run(op, std::string_view(), std::forward<F>(job));
}

}  // namespace bq::lib
