// Runs a program to its end and captures what it wrote, within a time limit and a stop flag.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string_view>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/poll_wait.hpp"
#include "platform/spawn.hpp"

namespace bq::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long output from processes the program left behind is still read after it ended.
constexpr milliseconds kLinger{250};
// How often a run with a stop flag looks at it while nothing else wakes it.
constexpr milliseconds kStopCheck{100};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what is there; false at end of file or on error.
bool drain(UniqueFd& fd, std::string& into) {
  std::array<char, 65536> buf;
  while (true) {
    const auto n = ::read(fd.get(), buf.data(), buf.size());
    if (n > 0) {
      into.append(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    fd.reset();
    return false;
  }
}

}  // namespace

std::expected<RunResult, std::string> run_capture(const std::vector<std::string>& argv, const RunOptions& options) {
  if (options.stop && options.stop->load()) {
    RunResult never_started;
    never_started.stopped = true;
    return never_started;
  }
  SpawnOptions so{argv, options.env, options.cwd, options.stdin_text ? Stdio::Pipe : Stdio::Null, Stdio::Pipe, Stdio::Pipe};
  auto spawned = BQ_TRY(spawn(so));
  auto& child = spawned.process;
  UniqueFd& in = spawned.stdin_fd;
  UniqueFd& out_fd = spawned.stdout_fd;
  UniqueFd& err_fd = spawned.stderr_fd;
  for (auto* fd : {&in, &out_fd, &err_fd}) {
    if (*fd) set_nonblocking(fd->get());
  }

  RunResult result;
  std::string_view pending = options.stdin_text ? std::string_view(*options.stdin_text) : std::string_view{};
  if (in && pending.empty()) in.reset();
  const auto limit = options.time_limit ? std::optional(Clock::now() + *options.time_limit) : std::nullopt;
  auto heard = Clock::now();  // when the program last wrote anything
  const auto silent_until = [&]() -> std::optional<Clock::time_point> {
    if (!options.silence_limit) return std::nullopt;
    return heard + *options.silence_limit;
  };
  std::optional<Clock::time_point> linger;  // set when the program has exited
  bool exited = false;

  while (true) {
    if (exited && !out_fd && !err_fd) break;
    const auto now = Clock::now();
    if (limit && now >= *limit) {
      result.timed_out = !exited;
      break;
    }
    if (!exited && options.silence_limit && now >= *silent_until()) {
      result.timed_out = true;
      break;
    }
    if (linger && now >= *linger) break;
    if (options.stop && !exited && options.stop->load()) {
      result.stopped = true;
      break;
    }

    std::array<pollfd, 4> fds{};
    std::size_t n = 0;
    const auto add = [&](int fd, short events) { fds[n++] = pollfd{fd, events, 0}; };
    if (out_fd) add(out_fd.get(), POLLIN);
    if (err_fd) add(err_fd.get(), POLLIN);
    if (in) add(in.get(), POLLOUT);
    if (!exited) add(child.pidfd(), POLLIN);
    std::optional<Clock::time_point> wake = limit;
    if (const auto quiet = silent_until(); quiet && !exited && (!wake || *quiet < *wake)) wake = quiet;
    if (linger && (!wake || *linger < *wake)) wake = linger;
    if (options.stop && !exited && (!wake || now + kStopCheck < *wake)) wake = now + kStopCheck;
    const int ready = ::poll(fds.data(), n, poll_timeout(wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      auto e = base::sys_error("poll");
      child.end(SIGKILL, milliseconds(0));
      return e;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (out_fd && fd == out_fd.get()) {
        drain(out_fd, result.out);
        heard = Clock::now();
      } else if (err_fd && fd == err_fd.get()) {
        drain(err_fd, result.err);
        heard = Clock::now();
      } else if (in && fd == in.get()) {
        const auto w = ::write(in.get(), pending.data(), std::min<std::size_t>(pending.size(), 65536));
        if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
        // The child may stop reading early (EPIPE); what it did not take is simply not sent.
        if (pending.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) in.reset();
      } else if (fd == child.pidfd()) {
        exited = true;
        in.reset();
        linger = Clock::now() + kLinger;
      }
    }
    if (result.out.size() > options.max_output || result.err.size() > options.max_output) {
      child.end(SIGKILL, milliseconds(0));
      return std::unexpected(fmt::format("{} wrote more than {} bytes of output", argv[0], options.max_output));
    }
  }

  // Time out, or descendants still holding our pipes after the program ended: end the group.
  if (result.timed_out || result.stopped || out_fd || err_fd) result.status = child.end(SIGKILL, milliseconds(0));
  else result.status = child.reap();
  return result;
}

}  // namespace bq::platform
