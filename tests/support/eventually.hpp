#pragma once
// Waits for a condition, never for a fixed time: true as soon as `condition()` holds, false once
// `timeout` has passed without it.
#include <chrono>
#include <thread>

namespace bq::test {

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace bq::test
