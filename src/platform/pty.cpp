#include "platform/pty.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"

namespace bq::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The controlling terminal and state of a process, from /proc/<pid>/stat.
struct ProcStat {
  char state = '?';
  pid_t session = 0;
  dev_t tty = 0;
};

// A process may be gone before or while its stat is read (the read then fails with ESRCH): no stat then.
std::optional<ProcStat> read_stat(pid_t pid) {
  UniqueFd fd(::open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[4096];  // the kernel writes the whole line in one read
  const auto n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string text(buf, static_cast<std::size_t>(n));
  // The command name may hold anything, ')' included: the fields start after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  ProcStat st;
  st.state = text[close + 2];
  unsigned long long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (std::sscanf(text.c_str() + close + 3, "%llu %llu %llu %llu", &ppid, &pgrp, &session, &tty_nr) != 4) {
    return std::nullopt;
  }
  // tty_nr is the kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
  const auto major_nr = static_cast<unsigned>((tty_nr >> 8) & 0xfff);
  const auto minor_nr = static_cast<unsigned>((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
  st.tty = makedev(major_nr, minor_nr);
  st.session = static_cast<pid_t>(session);
  return st;
}

// On the terminal, or in the program's session: when the session leader exits, the kernel takes the
// terminal away from the rest of its session, so those are found by their session id. `session` is 0
// once the leader is reaped, since its number may then be handed out again.
bool belongs(pid_t pid, dev_t tty, pid_t session) {
  const auto st = read_stat(pid);
  if (!st || st->state == 'Z' || st->state == 'X') return false;
  return st->tty == tty || (session > 1 && st->session == session);
}

[[noreturn]] void report_and_exit(int status_fd, int err) {
  while (::write(status_fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void drain_and_drop(int fd) {
  std::array<char, 16384> buf;
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
}

// In the child between fork and exec: async-signal-safe calls only, everything prepared beforehand.
[[noreturn]] void exec_on_terminal(int slave, int status_fd, const char* program, char* const* argv, char* const* envp,
                                   const char* cwd) {
  const auto fail = [status_fd](int err) { report_and_exit(status_fd, err); };
  if (::setsid() < 0) fail(errno);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail(errno);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(slave, fd) < 0) fail(errno);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // SIGPIPE is ignored only in here
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd != nullptr && ::chdir(cwd) < 0) fail(errno);
  // Every other descriptor, however it was opened, ends at exec; the status pipe stays open until then.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  ::execve(program, argv, envp);
  report_and_exit(status_fd, errno);
}

}  // namespace

std::expected<Pty, std::string> Pty::spawn(const SpawnOptions& options, PtySize size) {
  auto exec = BQ_TRY(ExecPlan::prepare(options));

  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return base::sys_error("open a pseudo-terminal");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return base::sys_error("unlock the pseudo-terminal");
  std::array<char, 128> name{};
  if (::ptsname_r(master.get(), name.data(), name.size()) != 0) return base::sys_error("name the pseudo-terminal");
  UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return base::sys_error(fmt::format("open {}", name.data()));
  struct stat st {};
  if (::fstat(slave.get(), &st) != 0) return base::sys_error("stat the pseudo-terminal");
  const winsize ws{size.rows, size.cols, 0, 0};
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return base::sys_error("size the pseudo-terminal");

  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return base::sys_error("pipe");
  UniqueFd status_read(status_pipe[0]), status_write(status_pipe[1]);

  auto argp = exec.argv();
  auto envp = exec.envp();
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();

  const pid_t pid = ::fork();
  if (pid < 0) return base::sys_error("fork");
  if (pid == 0) {
    exec_on_terminal(slave.get(), status_write.get(), exec.program().c_str(), argp.data(), envp.data(),
                     options.cwd ? cwd.c_str() : nullptr);
  }
  status_write.reset();
  slave.reset();
  auto child = OwnedChild::adopt(pid);
  if (!child) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(child.error());
  }
  // The pipe closes at exec (nothing to read) or carries the errno of the step that failed.
  int err = 0;
  ssize_t n;
  do {
    n = ::read(status_read.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    child->reap();
    return base::sys_error(fmt::format("cannot start {}", options.argv[0]), err);
  }
  const int flags = ::fcntl(master.get(), F_GETFL);
  ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
  return Pty(std::move(master), std::move(*child), st.st_rdev);
}

Pty::~Pty() {
  if (master_ || (child_ && !child_.reaped())) hang_up(milliseconds(0));
}

std::expected<void, std::string> Pty::resize(PtySize size) {
  if (!master_) return std::unexpected("the terminal is closed");
  const winsize ws{size.rows, size.cols, 0, 0};
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return base::sys_error("resize the terminal");
  return {};
}

pid_t Pty::session() const { return child_ && !child_.reaped() ? child_.pid() : 0; }

std::vector<pid_t> Pty::terminal_processes() const {
  std::vector<pid_t> out;
  // Once the controlling side is closed the terminal's number may already be someone else's.
  if (!master_ || tty_ == 0) return out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 1 || *end != '\0') continue;
    if (belongs(static_cast<pid_t>(pid), tty_, session())) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

void Pty::signal_terminal(int sig) {
  if (child_ && !child_.reaped()) (void)child_.signal_group(sig);
  for (const pid_t pid : terminal_processes()) {
    // Pin the process, then check it is still on our terminal: a pid read from /proc may be reused.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd || !belongs(pid, tty_, session())) continue;
    ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0);
  }
}

ExitStatus Pty::hang_up(milliseconds grace) {
  if (!master_) return child_ ? child_.end(SIGKILL, milliseconds(0)) : ExitStatus{};  // hung up before
  // The terminal number stays ours while the controlling side is open, so the scan finds only ours.
  signal_terminal(SIGHUP);
  signal_terminal(SIGCONT);
  const auto deadline = Clock::now() + grace;
  while (master_) {
    drain_and_drop(master_.get());
    if (child_.has_exited() && terminal_processes().empty()) break;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const int pidfd = child_ && !child_.has_exited() ? child_.pidfd() : -1;  // negative: not polled
    std::array<pollfd, 2> fds{pollfd{master_.get(), POLLIN, 0}, pollfd{pidfd, POLLIN, 0}};
    ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 50)));
  }
  signal_terminal(SIGKILL);
  const auto status = child_ ? child_.end(SIGKILL, milliseconds(0)) : ExitStatus{};
  master_.reset();
  tty_ = 0;
  return status;
}

}  // namespace bq::platform
