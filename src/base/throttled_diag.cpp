/*
 * Events are counted under one mutex and folded into one line per interval; a remainder waits for
 * a later note, flush or destruction.
 */
#include "base/throttled_diag.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/diag.hpp"

namespace bq::base {

ThrottledDiag::ThrottledDiag(std::string op, std::string text, Clock::duration interval)
    : op_(std::move(op)), text_(std::move(text)), interval_(interval) {}

ThrottledDiag::~ThrottledDiag() {
  std::lock_guard lock(mutex_);
  if (pending_ > 0) write(Clock::now());
}

void ThrottledDiag::note(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  ++pending_;
  // The first event is written at once; with a one-second interval, others at 0.4 s and 1.2 s then
  // share one line saying 2 times.
  if (!written_ || now - last_ >= interval_) write(now);
}

bool ThrottledDiag::flush(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (pending_ > 0 && now - last_ >= interval_) write(now);
  return pending_ > 0;
}

void ThrottledDiag::write(Clock::time_point now) {
  diag(op_, pending_ == 1 ? text_ : fmt::format("{} ({} times since the last such line)", text_, pending_));
  pending_ = 0;
  written_ = true;
  last_ = now;
}

}  // namespace bq::base
