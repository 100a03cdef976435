#pragma once
// The one way this program starts other programs without a terminal: always an argv (never a shell),
// a new session and process group per child, no inherited descriptors besides the three standard ones,
// stdin /dev/null unless piped, signal dispositions and mask reset, and a pidfd so the child is signalled
// and reaped through a handle instead of a bare pid.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace bq::platform {

// How a child ended: `code` when it exited, `signal` when a signal ended it.
struct ExitStatus {
  int code = -1;
  int signal = 0;
  bool success() const noexcept { return signal == 0 && code == 0; }
};

// "exit code 3", "killed by signal 9 (Killed)".
std::string describe(const ExitStatus& status);

// A child process that this program started and alone reaps. The child leads its own session and
// process group, so the group id is its pid; that id stays reserved for it until it is reaped, which
// is what makes signalling the group safe. Movable, not copyable.
class OwnedChild {
public:
  OwnedChild() = default;
  // Takes ownership of a child of this process that has not been reaped (opens its pidfd).
  [[nodiscard]] static std::expected<OwnedChild, std::string> adopt(pid_t pid);

  OwnedChild(OwnedChild&& other) noexcept;
  OwnedChild& operator=(OwnedChild&& other) noexcept;
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;
  // A child still unreaped is killed with its group and reaped: no zombie, no orphaned group.
  ~OwnedChild();

  explicit operator bool() const noexcept { return pid_ > 0; }
  pid_t pid() const noexcept { return pid_; }
  // Readable once the child has exited (whether or not it is reaped yet).
  int pidfd() const noexcept { return pidfd_.get(); }
  bool reaped() const noexcept { return status_.has_value(); }
  std::optional<ExitStatus> status() const noexcept { return status_; }

  // Sends `sig` to the child's whole process group. Refused once the child is reaped, because its
  // group id may then belong to someone else.
  [[nodiscard]] std::expected<void, std::string> signal_group(int sig);
  // True once the child has exited; does not reap, so the group id stays ours.
  bool has_exited() const;
  // Waits up to `timeout` for the child to exit, without reaping it.
  bool wait_exit_for(std::chrono::milliseconds timeout) const;
  // Reaps the child, blocking until it exits. Returns the stored status when already reaped.
  ExitStatus reap();
  // Waits up to `timeout`; reaps and returns the status when the child ended in time.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Sends `first` to the group, gives it `grace` to exit, then SIGKILLs the group and reaps.
  ExitStatus end(int first, std::chrono::milliseconds grace);

private:
  OwnedChild(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<ExitStatus> status_;
};

// An environment change for a child: a value sets the variable, nullopt removes it.
using EnvOverride = std::pair<std::string, std::optional<std::string>>;

// The child's environment: this process's own (less what it set only for itself), changed by
// `overrides` in order.
std::vector<std::string> child_environment(const std::vector<EnvOverride>& overrides);

// The program file for argv[0]: itself when it holds a slash, else the first executable regular file
// of that name on PATH (the directory list in `path_env`, PATH's value when null).
[[nodiscard]] std::expected<std::filesystem::path, std::string> find_program(const std::string& name,
                                                                             const char* path_env = nullptr);

enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  std::vector<std::string> argv;             // argv[0] is looked up on PATH unless it holds a slash
  std::vector<EnvOverride> env;              // changes to this process's environment
  std::optional<std::filesystem::path> cwd;  // unchanged when absent
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
};

// What exec takes for a child of `options`: the program found on the PATH that the child will see, and
// its argv and environment as the null-terminated arrays of C strings (valid while the plan lives and
// is not moved). The one place that turns SpawnOptions into an exec call, for spawn and for the PTY.
class ExecPlan {
public:
  [[nodiscard]] static std::expected<ExecPlan, std::string> prepare(const SpawnOptions& options);
  const std::filesystem::path& program() const { return program_; }
  // Built on each call from the plan's own strings; call after the plan has reached its place.
  std::vector<char*> argv() { return pointers(args_); }
  std::vector<char*> envp() { return pointers(env_); }

private:
  static std::vector<char*> pointers(std::vector<std::string>& strings);
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
};

// A started child with the parent's ends of the pipes that were asked for (close-on-exec).
struct SpawnedChild {
  OwnedChild process;
  UniqueFd stdin_fd;   // write end
  UniqueFd stdout_fd;  // read end
  UniqueFd stderr_fd;  // read end
};

// Starts the program. Fails with a message naming it when it cannot be found or executed.
[[nodiscard]] std::expected<SpawnedChild, std::string> spawn(const SpawnOptions& options);

struct RunOptions {
  std::optional<std::string> stdin_text;               // piped to the child, then closed; else /dev/null
  std::optional<std::chrono::milliseconds> time_limit; // the whole group is killed when it runs out
  // The whole group is killed when it writes nothing (on either output) for this long: a long step
  // that reports as it goes runs to its end, a hung one does not. Counts as a time-out.
  std::optional<std::chrono::milliseconds> silence_limit;
  const std::atomic<bool>* stop = nullptr;              // the whole group is killed once it reads true;
                                                        // already true: nothing is started
  std::vector<EnvOverride> env;
  std::optional<std::filesystem::path> cwd;
  std::size_t max_output = std::size_t{64} << 20;      // per stream; more ends the run with an error
};

struct RunResult {
  ExitStatus status;
  bool timed_out = false;  // the time limit ran out and the group was killed
  bool stopped = false;    // `stop` turned true before the program ended (or began), and the group was killed
  std::string out;
  std::string err;
  // Exited with 0 in time.
  bool ok() const noexcept { return !timed_out && !stopped && status.success(); }
};

// Runs the program to its end and captures both outputs. Never deadlocks on a full pipe (all pipes are
// polled together); expects SIGPIPE ignored process-wide, as the program sets it at start. When the program ends, output still arriving from processes it left in its group
// is read briefly, then that group is killed. Fails only when the program cannot be started, its
// output exceeds `max_output`, or polling fails; a non-zero exit or a time-out is in the result.
[[nodiscard]] std::expected<RunResult, std::string> run_capture(const std::vector<std::string>& argv,
                                                                const RunOptions& options = {});

}  // namespace bq::platform
