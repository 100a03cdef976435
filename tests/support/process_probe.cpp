/*
 * Reads what Linux publishes about other processes under /proc, without their cooperation. Every
 * answer is a snapshot, since processes may start or end between two reads. descendant_pids
 * repeats child_pids level by level, and processes_with combines proc_text with process_ended to
 * leave out the dead.
 */
#include "support/process_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace bq::test {

std::size_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   5120 kB", stoul skips the blanks and stops before the unit, giving 5120.
    if (line.starts_with(prefix)) return std::stoul(line.substr(prefix.size()));
  }
  return 0;
}

std::size_t open_fd_count(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  // The kernel lists children under the thread that forked them, so every task is visited.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) out.push_back(child);
  }
  return out;
}

std::vector<pid_t> descendant_pids(pid_t pid) {
  std::vector<pid_t> out = child_pids(pid);
  // `out` grows during the walk, hence an index instead of iterators: children 20 and 21, then
  // 20's child 30, give 20, 21, 30.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const pid_t child : child_pids(out[i])) out.push_back(child);
  }
  return out;
}

std::string proc_text(pid_t pid, std::string_view name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      text.clear();
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool process_ended(pid_t pid) {
  const auto stat = proc_text(pid, "stat");
  // The program name in parentheses may itself hold spaces or ')', so the state letter is found
  // from the last one: in "42 (a) b) Z 1" it is two places further on.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  return stat[close + 2] == 'Z';
}

std::vector<pid_t> processes_with(std::string_view needle) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    auto cmdline = proc_text(pid, "cmdline");
    // Arguments are separated by NUL bytes; as spaces, they let a needle span several arguments.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) != std::string::npos && !process_ended(pid)) out.push_back(pid);
  }
  return out;
}

std::string program_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace bq::test
