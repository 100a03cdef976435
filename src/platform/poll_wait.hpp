#pragma once
// The poll waits that owning a child and running one to its end share.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace bq::platform {

// A poll timeout in milliseconds that reaches `deadline` (rounded up, at most a minute at a time);
// -1 without one.
inline int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000) + 1);
}

// True when `fd` became readable within `timeout_ms` (-1: no limit); a signal does not end the wait.
inline bool poll_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  while (true) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace bq::platform
