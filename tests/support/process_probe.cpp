#include "support/process_probe.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace bq::test {

std::size_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::stoul(line.substr(prefix.size()));
  }
  return 0;
}

std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) out.push_back(child);
  }
  return out;
}

std::vector<pid_t> descendant_pids(pid_t pid) {
  std::vector<pid_t> out = child_pids(pid);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const pid_t child : child_pids(out[i])) out.push_back(child);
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
