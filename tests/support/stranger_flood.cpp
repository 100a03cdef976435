/*
 * Runs a Python script in a child process under another account and talks to it in text lines:
 * "go" down its stdin, then "ready", "connected" and "closed" lines back from its stdout. The
 * constructor returns only after "ready", go() lets the script connect, and connected() and
 * wait_closed() read the reports. Both take lines from one stream through next_line() and drop
 * those they do not want, so a test that needs both calls connected() first.
 */
#include "support/stranger_flood.hpp"

#include <poll.h>
#include <signal.h>
#include <pwd.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "support/test_files.hpp"

namespace bq::test {

namespace {
const char* mode_name(StrangerFlood::Mode mode) {
  switch (mode) {
    case StrangerFlood::Mode::bare: return "bare";
    case StrangerFlood::Mode::request: return "request";
    case StrangerFlood::Mode::upgrade: return "upgrade";
  }
  return "bare";
}
}  // namespace

namespace {
// The system's own: a python3 first on our PATH may live where nobody cannot reach it.
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

bool StrangerFlood::possible() {
  return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr && platform::find_program("setpriv") &&
         ::access(kPython, X_OK) == 0;
}

StrangerFlood::StrangerFlood(std::uint16_t port, int count, Mode mode, bool reopen) {
  // The script travels as an argument: nobody need not be able to read our source tree.
  const auto script = read_file(std::filesystem::path(BQ_SOURCE_DIR) / "tests/support/stranger_flood.py");
  if (script.empty()) throw std::runtime_error("stranger_flood.py cannot be read");
  platform::SpawnOptions options;
  // setpriv changes the ids and then executes python3 in the same process, so no shell sits
  // between us and the script. --clear-groups keeps our supplementary groups from passing to it.
  options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kPython, "-c", script,
                  std::to_string(port), std::to_string(count), mode_name(mode)};
  if (reopen) options.argv.emplace_back("--reopen");
  options.stdin_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Inherit;
  auto child = platform::spawn(options);
  if (!child) throw std::runtime_error(child.error());
  child_ = std::move(*child);
  // A timeout and an early end of the output both give nullopt, which also differs from "ready",
  // so either one throws.
  if (next_line(std::chrono::steady_clock::now() + std::chrono::seconds(30)) != "ready")
    throw std::runtime_error("the stranger did not start");
}

void StrangerFlood::go() {
  const std::string line = "go\n";
  // A closed pipe comes back as an error here only because test_main.cpp ignores SIGPIPE;
  // otherwise the signal would end the whole test process.
  if (::write(child_.stdin_fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the stranger is gone");
}

StrangerFlood::~StrangerFlood() {
  child_.stdin_fd.reset();  // the stranger ends when its stdin closes
  if (!child_.process.wait_exit_for(std::chrono::seconds(5))) (void)child_.process.signal_group(SIGKILL);
  child_.process.reap();
}

std::optional<std::string> StrangerFlood::next_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The buffer is looked at before the clock, so a line that has already arrived is returned
    // even after the deadline. One read may bring several lines: from "ready\nconnected 4001\n"
    // this call returns "ready" and the rest waits for the next call.
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_.stdout_fd.get(), POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides
    // whether to stop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const auto n = ::read(child_.stdout_fd.get(), chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;  // the stranger ended
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::vector<std::uint16_t>> StrangerFlood::connected(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = next_line(deadline)) {
    std::istringstream words(*line);
    std::string word;
    words >> word;
    if (word != "connected") continue;
    std::vector<std::uint16_t> ports;
    // Extraction stops at the end of the line: "connected 4001 4002" gives {4001, 4002}, and
    // "connected" alone gives an empty list, not nullopt.
    for (unsigned port = 0; words >> port;) ports.push_back(static_cast<std::uint16_t>(port));
    return ports;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> StrangerFlood::wait_closed(int closed, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = next_line(deadline)) {
    std::istringstream words(*line);
    std::string word, received_word;
    int so_far = 0;
    std::uint64_t received = 0;
    // With `closed` 2, a line of the form "closed 1 <word> 500" is passed over and "closed 3
    // <word> 1200" returns 1200. The third word is read only to step over it.
    if (words >> word >> so_far >> received_word >> received && word == "closed" && so_far >= closed) return received;
  }
  return std::nullopt;
}

}  // namespace bq::test
