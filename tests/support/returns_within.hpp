#pragma once
// For a call that must not hang (an owner's stop while a peer stalls): runs `call` on a thread of its
// own and waits up to `limit` for it. When it has not returned by then, `unblock` runs (closing the
// peers the call waits for), so the test still ends, and the answer is false.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace bq::test {

inline bool returns_within(std::chrono::milliseconds limit, std::function<void()> call, std::function<void()> unblock) {
  std::promise<void> returned;
  auto done = returned.get_future();
  std::jthread caller([&] {
    call();
    returned.set_value();
  });
  if (done.wait_for(limit) == std::future_status::ready) return true;
  unblock();
  return false;
}

}  // namespace bq::test
