#pragma once
// What a transfer costs the machine beside its time: the system calls made and the times a thread
// went to sleep waiting (voluntary context switches, each a wake-up later). Counted for every thread
// of this process and for the children started while counting (the OpenSSH client and its `ssh`).
//
// System calls come from the kernel's raw_syscalls:sys_enter tracepoint, one counter per thread that
// exists when counting starts (threads and processes started later inherit it); where the kernel does
// not allow that (perf_event_paranoid, no tracefs) they are reported as unknown. Wake-ups come from
// getrusage and are always known.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/unique_fd.hpp"

namespace bq::bench {

struct Costs {
  std::optional<std::uint64_t> syscalls;
  std::uint64_t wakeups = 0;
};

class CostMeter {
public:
  CostMeter();  // starts counting
  CostMeter(const CostMeter&) = delete;
  CostMeter& operator=(const CostMeter&) = delete;
  // What was spent since the start, by this process and its waited-for children.
  Costs read() const;

private:
  std::vector<platform::UniqueFd> counters_;  // empty when the kernel refused them
  std::uint64_t wakeups_at_start_ = 0;
};

}  // namespace bq::bench
