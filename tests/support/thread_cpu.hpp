#pragma once
// The processor time the calling thread has used: what a test bounds when it checks that work costs
// time in proportion to its input, whatever else the machine is busy with.
#include <chrono>
#include <ctime>

namespace bq::test {

inline std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace bq::test
