#pragma once
// The process groups of every child this program started and has not reaped yet. The end of the
// program ends them all, so no `scp`, `ssh` or shell of ours outlives it; a child started once the
// end has begun is killed at once.
//
// A pid is listed from its adoption until its reap, and the reap takes the list's lock: while a pid
// is listed it cannot have been handed to another process, which makes signalling its group safe.
// The list is the process's own fact (like its signal dispositions), so it is process-wide.
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace bq::platform {

// Lists a child that was just started. Once the end has begun, its group is killed at once.
void list_child(pid_t pid);
// Runs `reap` (which collects the exited child `pid`) and unlists the child, under the list's lock.
void unlist_child(pid_t pid, const std::function<void()>& reap);
// Kills every later child at once, sends SIGHUP and SIGTERM (and SIGCONT) to every listed group,
// waits up to `grace` for the listed children to exit, then SIGKILLs every group, whatever is left.
void end_all_child_groups(std::chrono::milliseconds grace);

}  // namespace bq::platform
