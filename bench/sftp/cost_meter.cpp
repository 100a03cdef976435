/*
 * Takes a baseline when a CostMeter is built and reports the difference on each read. System calls
 * are summed over one kernel counter per thread, while sleeps come from getrusage totals, so a
 * failure of the first leaves the second usable.
 */
#include "cost_meter.hpp"

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bq::bench {
namespace {

// Tracefs may be mounted at either place; the first readable id wins.
std::optional<std::uint64_t> tracepoint_id(const char* name) {
  for (const char* root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
    std::ifstream in(std::string(root) + name + "/id");
    std::uint64_t id = 0;
    if (in >> id) return id;
  }
  return std::nullopt;
}

int open_counter(std::uint64_t config, pid_t tid) {
  perf_event_attr attr{};
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.size = sizeof attr;
  attr.config = config;
  attr.inherit = 1;  // threads and processes started later count too
  return static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

std::uint64_t voluntary_switches() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  // RUSAGE_CHILDREN covers only children already waited for, so reap a child before calling
  // read().
  return static_cast<std::uint64_t>(self.ru_nvcsw) + static_cast<std::uint64_t>(children.ru_nvcsw);
}

}  // namespace

CostMeter::CostMeter() {
  if (const auto id = tracepoint_id("raw_syscalls/sys_enter")) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      // Tid with cpu -1 follows that thread on whichever core it runs.
      platform::UniqueFd fd(open_counter(*id, static_cast<pid_t>(std::stol(task.path().filename().string()))));
      if (!fd) {
        counters_.clear();  // a partial count would mislead
        break;
      }
      counters_.push_back(std::move(fd));
    }
  }
  wakeups_at_start_ = voluntary_switches();
}

Costs CostMeter::read() const {
  Costs costs;
  costs.wakeups = voluntary_switches() - wakeups_at_start_;
  if (counters_.empty()) return costs;
  std::uint64_t total = 0;
  for (const auto& fd : counters_) {
    std::uint64_t value = 0;
    // One unreadable counter leaves syscalls unset, so no partial sum is reported.
    if (::read(fd.get(), &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return costs;
    total += value;
  }
  costs.syscalls = total;
  return costs;
}

}  // namespace bq::bench
