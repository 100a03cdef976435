/*
 * Measures the CPU time used by the processes below a given listener while a ServerLoad lives. A
 * sampler thread scans /proc repeatedly and records first and last tick counts per process in
 * ticks_, guarded by mutex_; stop() ends that thread, takes a final sample and turns the
 * differences into figures.
 */
#include "server_load.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bq::bench {
namespace {

struct ProcStat {
  pid_t parent = 0;
  long ticks = 0;  // user and system time
};

// Fields of /proc/PID/stat after the command name (which may hold spaces and parentheses).
std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The last parenthesis ends the name, even in "42 (a) b) S 7 ...". From there f[0] is the state
  // S, f[1] the parent 7, and f[11] and f[12] are user and system ticks.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; f.size() < 13 && fields >> s;) f.push_back(s);
  if (f.size() < 13) return std::nullopt;
  return ProcStat{static_cast<pid_t>(std::stol(f[1])), std::stol(f[11]) + std::stol(f[12])};
}

}  // namespace

ServerLoad::ServerLoad(pid_t listener)
    : listener_(listener),
      start_(std::chrono::steady_clock::now()),
      ticks_per_second_(::sysconf(_SC_CLK_TCK)),
      sampler_([this](std::stop_token stop) {
        bool first = true;
        while (!stop.stop_requested()) {
          sample();
          if (first) {
            // What the processes already there had used before counts from here on.
            std::lock_guard lock(mutex_);
            for (auto& [pid, t] : ticks_) t.first = t.second;
            first = false;
          }
          std::this_thread::sleep_for(kEvery);
        }
      }) {}

void ServerLoad::sample() {
  std::map<pid_t, ProcStat> all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (auto stat = read_stat(pid)) all[pid] = *stat;
  }
  // Follows parents upwards until one is the listener, so grandchildren count but the listener
  // itself does not. The depth limit ends the walk even if pids reused during the scan form a
  // loop.
  const auto below_listener = [&](pid_t pid) {
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
      const auto it = all.find(pid);
      if (it == all.end()) return false;
      if (it->second.parent == listener_) return true;
      pid = it->second.parent;
    }
    return false;
  };
  std::lock_guard lock(mutex_);
  for (const auto& [pid, stat] : all) {
    if (!below_listener(pid)) continue;
    auto [it, added] = ticks_.try_emplace(pid, 0, stat.ticks);  // a newcomer counts from its start
    it->second.second = stat.ticks;
  }
}

ServerLoad::Use ServerLoad::stop() {
  sampler_.request_stop();
  if (sampler_.joinable()) sampler_.join();
  // Picks up what was used since the sampler's last pass; with the thread joined, ticks_ can then
  // be read without the lock.
  sample();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  long most = 0, all = 0;
  for (const auto& [pid, t] : ticks_) {
    most = std::max(most, t.second - t.first);
    all += t.second - t.first;
  }
  const auto per_second = static_cast<double>(ticks_per_second_);
  // With 100 ticks per second, 150 ticks in 2 seconds are 1.5 CPU seconds, a share of 0.75.
  return {seconds > 0 ? static_cast<double>(most) / per_second / seconds : 0.0, static_cast<double>(all) / per_second};
}

}  // namespace bq::bench
