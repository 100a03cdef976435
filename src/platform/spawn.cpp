/*
 * Starts programs with posix_spawn, each in a session of its own, and owns them through a pidfd
 * until they are reaped. spawn lets ExecPlan::prepare settle program, arguments and environment,
 * plans the standard descriptors, and passes the new pid to OwnedChild::adopt. After that, signals
 * go to the whole process group, and reap collects the status once and remembers it. An OwnedChild
 * destroyed or overwritten before that kills its group and reaps first.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/child_groups.hpp"
#include "platform/own_environment.hpp"
#include "platform/poll_wait.hpp"

extern char** environ;

namespace bq::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// glibc 2.36 declares the pidfd calls without C linkage, so they are reached through syscall(2).
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// waitid's "wait for the process behind this pidfd"; glibc's headers name it only in linux/wait.h.
constexpr idtype_t kWaitPidfd = static_cast<idtype_t>(3);

// "PATH=/bin" gives "PATH"; an entry without '=' is returned whole.
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The last override of a name wins, and one without a value gives null rather than the fallback.
// The result points into `overrides` or is `fallback` itself, so it lives no longer than they do.
const char* override_value(const std::vector<EnvOverride>& overrides, std::string_view name, const char* fallback) {
  const char* value = fallback;
  for (const auto& [n, v] : overrides) {
    if (n == name) value = v ? v->c_str() : nullptr;
  }
  return value;
}

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::sys_error("pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Spawn attributes and file actions, released on every path.
struct SpawnPlan {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnPlan() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A copy would release the same C objects a second time.
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// Wires one standard descriptor of the child; returns the parent's end when it is a pipe.
std::expected<UniqueFd, std::string> plan_stdio(SpawnPlan& plan, Stdio mode, int target, std::vector<UniqueFd>& child_ends) {
  switch (mode) {
    case Stdio::Inherit: return UniqueFd{};
    case Stdio::Null:
      posix_spawn_file_actions_addopen(&plan.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      return UniqueFd{};
    case Stdio::Pipe: {
      auto pipe = BQ_TRY(make_pipe());
      // The child reads from its standard input and writes to the other two, so the ends swap
      // roles for target 0.
      UniqueFd& child_end = target == 0 ? pipe.read : pipe.write;
      posix_spawn_file_actions_adddup2(&plan.actions, child_end.get(), target);
      // The file action holds just the descriptor's number, so the child's end must stay open
      // until posix_spawn has run. It must close soon after: while the parent held a write end,
      // reading the child's output would never reach end of file.
      child_ends.push_back(std::move(child_end));
      return std::move(target == 0 ? pipe.write : pipe.read);
    }
  }
  return UniqueFd{};
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.signal != 0) {
    // Signal 9 reads "killed by signal 9 (SIGKILL)"; a number without a known abbreviation shows
    // "?" in its place.
    const char* abbrev = ::sigabbrev_np(status.signal);
    return fmt::format("killed by signal {} (SIG{})", status.signal, abbrev ? abbrev : "?");
  }
  return fmt::format("exit code {}", status.code);
}

// ---- OwnedChild ----

std::expected<OwnedChild, std::string> OwnedChild::adopt(pid_t pid) {
  // signal_group calls kill with the negated pid, and kill(-1) would reach every process we are
  // allowed to signal.
  if (pid <= 1) return std::unexpected(fmt::format("refusing to own pid {}", pid));
  UniqueFd fd(pidfd_open(pid));  // pidfds are always close-on-exec
  if (!fd) return base::sys_error(fmt::format("pidfd_open {}", pid));
  list_child(pid);
  return OwnedChild(pid, std::move(fd));
}

// The source is left with pid -1, so its destructor does not end the child that has just moved.
OwnedChild::OwnedChild(OwnedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(std::exchange(other.status_, std::nullopt)) {}

OwnedChild& OwnedChild::operator=(OwnedChild&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped before its pid is overwritten; otherwise nothing
    // would be left to reap it by.
    if (pid_ > 0 && !status_) end(SIGKILL, milliseconds(0));
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

OwnedChild::~OwnedChild() {
  if (pid_ > 0 && !status_) end(SIGKILL, milliseconds(0));
}

std::expected<void, std::string> OwnedChild::signal_group(int sig) {
  if (pid_ <= 1) return std::unexpected("no child to signal");
  // Once reaped, the number may belong to an unrelated process, so it is not signalled any more.
  if (status_) return std::unexpected(fmt::format("process {} was already reaped", pid_));
  // Unreaped, the child (at worst a zombie) keeps its group id from being handed to anyone else.
  if (::kill(-pid_, sig) == 0) return {};
  // Saved at once, because the pidfd call below may change errno.
  const int err = errno;
  // Not a group leader yet (it has not reached setsid): reach the child itself through its pidfd.
  if (err == ESRCH && pidfd_send_signal(pidfd_.get(), sig) == 0) return {};
  return base::sys_error(fmt::format("signal process group {}", pid_), err);
}

// A pidfd becomes readable when its process exits. Polling it leaves the child unreaped, so the
// status can still be collected.
bool OwnedChild::has_exited() const { return status_ || (pidfd_ && poll_readable(pidfd_.get(), 0)); }

bool OwnedChild::wait_exit_for(milliseconds timeout) const {
  if (status_) return true;
  if (!pidfd_) return false;
  // One fixed deadline for all rounds: a poll that returns early goes on with the time that
  // remains, not with the full timeout.
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (poll_readable(pidfd_.get(), poll_timeout(deadline))) return true;
    if (Clock::now() >= deadline) return false;
  }
}

// Blocks until the child exits. Later calls return the remembered status, and an object without a
// child gives a default one.
ExitStatus OwnedChild::reap() {
  if (status_) return *status_;
  if (pid_ <= 0) return ExitStatus{};
  // Waits outside the child list's lock; the reap itself, immediate by then, is done under it.
  (void)poll_readable(pidfd_.get(), -1);
  siginfo_t info{};
  int rc = -1;
  unlist_child(pid_, [&] {
    do {
      rc = ::waitid(kWaitPidfd, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
  });
  ExitStatus status;
  // If waitid fails, the status keeps its defaults and is still recorded, so no second attempt is
  // made.
  if (rc == 0) {
    // si_status holds the exit code after a normal exit, and the signal's number when a signal
    // ended the process.
    if (info.si_code == CLD_EXITED) status.code = info.si_status;
    else status.signal = info.si_status;
  }
  status_ = status;
  pidfd_.reset();
  return status;
}

// On a timeout the child is left running and still owned.
std::optional<ExitStatus> OwnedChild::wait_for(milliseconds timeout) {
  if (!wait_exit_for(timeout)) return std::nullopt;
  return reap();
}

// With SIGTERM and a grace of 2000 ms the group gets SIGTERM and SIGCONT, the leader has up to two
// seconds to exit, and then SIGKILL goes to the group. The wait does not reap, so an exited leader
// stays a zombie and its group id is still ours for that last signal.
ExitStatus OwnedChild::end(int first, milliseconds grace) {
  if (status_ || pid_ <= 0) return reap();
  (void)signal_group(first);
  if (first != SIGKILL && first != SIGCONT) (void)signal_group(SIGCONT);  // a stopped group must run to act on it
  if (first != SIGKILL) wait_exit_for(grace);
  (void)signal_group(SIGKILL);  // whatever is left of the group, leader exited or not
  return reap();
}

// ---- spawning ----

std::vector<std::string> child_environment(const std::vector<EnvOverride>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_own_environment(env_name(*e))) env.emplace_back(*e);
  }
  for (const auto& [name, value] : overrides) {
    // Earlier entries of the name go first, so it appears at most once and the last override
    // stands. An override without a value just removes the variable.
    std::erase_if(env, [&](const std::string& entry) { return env_name(entry) == name; });
    if (value) env.push_back(fmt::format("{}={}", name, *value));
  }
  return env;
}

std::expected<std::filesystem::path, std::string> find_program(const std::string& name, const char* path_env) {
  if (name.empty()) return std::unexpected("no program given");
  // A name with a slash is taken as a path and not checked here; a wrong one shows up when the
  // program is started.
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  if (path_env == nullptr) path_env = std::getenv("PATH");
  std::string_view dirs = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    // An empty entry would mean the current directory: never search it implicitly.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st {};
      // The test for a regular file is needed because access also grants X_OK on a directory that
      // may be searched.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::unexpected(fmt::format("{}: program not found on PATH", name));
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is how exec finds the end of the list.
std::vector<char*> ExecPlan::pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::expected<ExecPlan, std::string> ExecPlan::prepare(const SpawnOptions& options) {
  if (options.argv.empty()) return std::unexpected("no program given");
  ExecPlan plan;
  // A PATH given in the overrides decides where the program is looked up, before our own.
  plan.program_ = BQ_TRY(find_program(options.argv[0], override_value(options.env, "PATH", std::getenv("PATH"))));
  plan.args_ = options.argv;
  plan.env_ = child_environment(options.env);
  return plan;
}

std::expected<SpawnedChild, std::string> spawn(const SpawnOptions& options) {
  auto exec = BQ_TRY(ExecPlan::prepare(options));

  SpawnPlan plan;
  std::vector<UniqueFd> child_ends;  // closed in the parent once the child has them
  SpawnedChild out;
  auto in = BQ_TRY(plan_stdio(plan, options.stdin_mode, 0, child_ends));
  auto so = BQ_TRY(plan_stdio(plan, options.stdout_mode, 1, child_ends));
  auto se = BQ_TRY(plan_stdio(plan, options.stderr_mode, 2, child_ends));
  // File actions run in the order they were added, and the program is executed after them, so a
  // relative program path is resolved in this new directory. Closing from 3 upwards has to stay
  // last: the pipe ends must still be open when they are duplicated.
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&plan.actions, options.cwd->c_str());
  // Descriptors opened by libraries without close-on-exec must not leak either.
  posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Without this the child would start with the signals blocked that the calling thread has
  // blocked.
  posix_spawnattr_setsigmask(&plan.attr, &none);
  posix_spawnattr_setsigdefault(&plan.attr, &all);  // SIGPIPE is ignored here, never in a child
  // The new session makes the child leader of a group whose id is its own pid, which signal_group
  // depends on.
  posix_spawnattr_setflags(&plan.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto argp = exec.argv();
  auto envp = exec.envp();
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exec.program().c_str(), &plan.actions, &plan.attr, argp.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno, so `rc` is passed on.
  if (rc != 0) return base::sys_error(fmt::format("cannot start {}", options.argv[0]), rc);
  auto child = OwnedChild::adopt(pid);
  // Without a pidfd nothing would own the running child, so it is killed and reaped here.
  if (!child) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(child.error());
  }
  out.process = std::move(*child);
  out.stdin_fd = std::move(in);
  out.stdout_fd = std::move(so);
  out.stderr_fd = std::move(se);
  return out;
}

}  // namespace bq::platform
