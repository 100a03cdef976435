/*
 * Lets a cancel on one thread end a child that another thread waits for. The registry's lock
 * guards who is listed, and each process's own lock guards its child and its cancelled flag; a
 * shared_ptr keeps a process usable after it has left the map.
 */
#include "transfer/transfer_registry.hpp"

#include <signal.h>

#include <algorithm>

namespace bq::transfer {

// The lock is held through the grace, so cancelled() and the reaping in wait_for may block that
// long on another thread.
void TransferProcess::end(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (child_ && !child_.reaped()) child_.end(SIGTERM, grace);
}

void TransferProcess::kill_now() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (child_ && !child_.reaped()) (void)child_.signal_group(SIGKILL);
}

void TransferProcess::terminate() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (child_ && !child_.reaped()) {
    (void)child_.signal_group(SIGTERM);
    (void)child_.signal_group(SIGCONT);  // a stopped group must run to act on it
  }
}

bool TransferProcess::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<platform::ExitStatus> TransferProcess::wait_for(std::chrono::milliseconds timeout) {
  // Waits without the lock (a cancel may want it meanwhile), then reaps under it.
  {
    std::lock_guard lock(mutex_);
    if (child_.reaped()) return child_.status();
  }
  (void)child_.wait_exit_for(timeout);  // only reads the pidfd, which stays open until this object goes
  // end() may have reaped the child during the wait, so this is asked again; a second reap would
  // find no child.
  std::lock_guard lock(mutex_);
  if (child_.reaped()) return child_.status();
  if (!child_.has_exited()) return std::nullopt;
  return child_.reap();
}

bool TransferProcess::has_exited() const {
  std::lock_guard lock(mutex_);
  return child_.reaped() || child_.has_exited();
}

void TransferRegistry::add(std::uint32_t pane_id, std::shared_ptr<TransferProcess> process) {
  {
    std::lock_guard lock(mutex_);
    if (!ending_) {
      panes_[pane_id].push_back(std::move(process));
      return;
    }
  }
  // Reached only when ending, so `process` was not moved from; the signal goes out after the
  // registry's lock is released.
  process->terminate();
}

void TransferRegistry::remove(std::uint32_t pane_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  const auto it = panes_.find(pane_id);
  if (it == panes_.end()) return;
  std::erase_if(it->second, [&](const auto& p) { return p->pid() == pid; });
  if (it->second.empty()) panes_.erase(it);
}

// Once taken, the pane has no entry, so a later remove() for one of these processes finds nothing
// and returns.
std::vector<std::shared_ptr<TransferProcess>> TransferRegistry::take(std::uint32_t pane_id) {
  std::lock_guard lock(mutex_);
  const auto node = panes_.extract(pane_id);
  return node ? std::move(node.mapped()) : std::vector<std::shared_ptr<TransferProcess>>{};
}

std::vector<std::uint32_t> TransferRegistry::pids(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  if (const auto it = panes_.find(pane_id); it != panes_.end())
    for (const auto& p : it->second) out.push_back(p->pid());
  return out;
}

void TransferRegistry::end_all() {
  decltype(panes_) taken;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap: an add() comes either before, and is in `taken`, or
    // after, and sees the flag.
    ending_ = true;
    taken.swap(panes_);
  }
  for (const auto& [pane, processes] : taken)
    for (const auto& process : processes) process->terminate();
}

}  // namespace bq::transfer
