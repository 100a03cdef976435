#include "platform/child_groups.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace bq::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct ChildList {
  std::mutex mutex;  // guards the rest; a reap that holds it is immediate (the child has exited)
  std::unordered_set<pid_t> pids;
  bool ending = false;
};

ChildList g_children;

ChildList& children() { return g_children; }

// The child's group; the child itself while it has not reached setsid yet (it leads no group).
void signal_group(pid_t pid, int sig) {
  if (::kill(-pid, sig) != 0 && errno == ESRCH) (void)::kill(pid, sig);
}

// Exited (a zombie), without collecting it: its owner still reaps it.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool all_exited(ChildList& list) {
  std::lock_guard lock(list.mutex);
  for (const pid_t pid : list.pids)
    if (!has_exited(pid)) return false;
  return true;
}

void signal_all(ChildList& list, int sig) {
  std::lock_guard lock(list.mutex);
  for (const pid_t pid : list.pids) signal_group(pid, sig);
}

}  // namespace

void list_child(pid_t pid) {
  auto& list = children();
  std::lock_guard lock(list.mutex);
  list.pids.insert(pid);
  if (list.ending) signal_group(pid, SIGKILL);
}

void unlist_child(pid_t pid, const std::function<void()>& reap) {
  auto& list = children();
  std::lock_guard lock(list.mutex);
  reap();
  list.pids.erase(pid);
}

void end_all_child_groups(std::chrono::milliseconds grace) {
  auto& list = children();
  {
    std::lock_guard lock(list.mutex);
    list.ending = true;
  }
  signal_all(list, SIGHUP);  // a shell leaves on a hang-up, not on SIGTERM
  signal_all(list, SIGTERM);
  signal_all(list, SIGCONT);  // a stopped group must run to act on it
  // Polled: the children belong to their owners' threads, which may be waiting on them meanwhile.
  const auto deadline = Clock::now() + grace;
  while (!all_exited(list) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  signal_all(list, SIGKILL);
}

}  // namespace bq::platform
