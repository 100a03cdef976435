#pragma once
// What a test can see of another process from /proc: its memory and its children.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bq::test {

// A "Vm…" line of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::size_t status_kib(pid_t pid, std::string_view field);

// How many descriptors a process holds open, from /proc/PID/fd; 0 once it is gone.
std::size_t open_fd_count(pid_t pid);

// The live children of a process, from /proc/PID/task/*/children.
std::vector<pid_t> child_pids(pid_t pid);

// Every live process below `pid`: children, their children, and so on.
std::vector<pid_t> descendant_pids(pid_t pid);

// The text of /proc/PID/<name>; empty when the process is gone, even when it goes while the file is read
// (the read then fails with ESRCH, which a stream would throw on).
std::string proc_text(pid_t pid, std::string_view name);

// Gone, or a zombie that only waits for someone else's reap.
bool process_ended(pid_t pid);

// The live processes of this machine whose command line holds `needle`.
std::vector<pid_t> processes_with(std::string_view needle);

// The program name (/proc/PID/comm) of a process; empty once it is gone.
std::string program_name(pid_t pid);

}  // namespace bq::test
