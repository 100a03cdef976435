#pragma once
// A program on a pseudo-terminal: the only unit that knows how a PTY is opened (forkpty's steps, done by
// hand so every descriptor is close-on-exec from birth) and how its processes are found and ended.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "platform/unique_fd.hpp"

namespace bq::platform {

struct PtySize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

class Pty {
public:
  // Starts `options.argv` (PATH looked up, `env` and `cwd` applied; the stdio modes are ignored: the
  // terminal is all three) as the leader of a new session whose controlling terminal is a new PTY of
  // `size`. Fails, with nothing left running, when the PTY cannot be opened or the program not executed.
  [[nodiscard]] static std::expected<Pty, std::string> spawn(const SpawnOptions& options, PtySize size);

  Pty(Pty&&) noexcept = default;
  Pty& operator=(Pty&&) noexcept = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Hangs up at once (no grace) when hang_up was not called.
  ~Pty();

  // The controlling side: non-blocking, close-on-exec. Read output from it, write input to it.
  int master_fd() const noexcept { return master_.get(); }
  OwnedChild& child() noexcept { return child_; }
  const OwnedChild& child() const noexcept { return child_; }

  [[nodiscard]] std::expected<void, std::string> resize(PtySize size);

  // Live processes of this terminal: those whose controlling terminal it is (the program, its jobs,
  // and what they started without leaving it: nohup stays, setsid leaves), and, while the program is
  // not reaped, the rest of its session, which loses the terminal when the program exits.
  std::vector<pid_t> terminal_processes() const;
  // Sends `sig` to each of them (through a pidfd, checked again after opening) and to the program's group.
  void signal_terminal(int sig);
  // Ends everything on the terminal: SIGHUP (and SIGCONT), up to `grace` for them to go, reading and
  // dropping their output meanwhile so nobody stays blocked on a full terminal; then SIGKILL to what is
  // left; then the program is reaped and the controlling side closed. Blocks for up to `grace`.
  ExitStatus hang_up(std::chrono::milliseconds grace);

private:
  pid_t session() const;
  Pty(UniqueFd master, OwnedChild child, dev_t tty) : master_(std::move(master)), child_(std::move(child)), tty_(tty) {}
  UniqueFd master_;
  OwnedChild child_;
  dev_t tty_ = 0;
};

}  // namespace bq::platform
