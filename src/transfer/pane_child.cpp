/*
 * Runs one child process to its end while collecting its error output, and lets a cancel from
 * another thread end it. The process is shared with the registry for as long as it runs, and the
 * cancel flag is looked at before the start, after the registration and once the child has ended.
 * One loop both drains the pipe and waits for the exit, so a child that writes a lot cannot block
 * on a full pipe.
 */
#include "transfer/pane_child.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/cancel_transfer.hpp"

namespace bq::transfer {
namespace {

constexpr std::size_t kKeptErr = 64 * 1024;

std::unexpected<std::string> cancelled() { return std::unexpected(std::string("Transfer cancelled")); }
bool is_set(const std::atomic<bool>* flag) { return flag && flag->load(); }

// Reads what is there of the child's error output, keeping its tail; false at its end.
bool read_some(int fd, std::string& err) {
  std::array<char, 4096> buf;
  const ssize_t n = ::read(fd, buf.data(), buf.size());
  // An interrupted or empty read is not the end of the output, so the pipe still counts as open.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  err.append(buf.data(), static_cast<std::size_t>(n));
  if (err.size() > kKeptErr) err.erase(0, err.size() - kKeptErr);
  return true;
}

}  // namespace

std::expected<PaneChildResult, std::string> run_pane_child(const Argv& argv, const PaneChildRun& run) {
  if (is_set(run.cancel)) return cancelled();
  // Nobody is there to answer an OpenSSH question.
  auto spawned = platform::spawn({.argv = argv,
                                  .env = platform::no_askpass_env(),
                                  .stdout_mode = platform::Stdio::Null,
                                  .stderr_mode = platform::Stdio::Pipe});
  if (!spawned) return std::unexpected(spawned.error());
  const auto process = std::make_shared<TransferProcess>(std::move(spawned->process));
  const auto pid = process->pid();
  const bool registered = run.pane_id && run.registry != nullptr;
  if (registered) run.registry->add(*run.pane_id, process);
  // A cancel between the check above and the registration found no process to end.
  if (is_set(run.cancel)) process->end(kCancelGrace);

  PaneChildResult result;
  const int fd = spawned->stderr_fd.get();
  bool open = true;
  std::optional<platform::ExitStatus> status;
  while (!status) {
    if (open) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) open = read_some(fd, result.err);
    }
    // While the pipe is open the poll above sets the pace; once it has closed, this wait does, so
    // the loop never spins.
    status = process->wait_for(open ? std::chrono::milliseconds(0) : std::chrono::milliseconds(100));
  }
  while (open) {
    pollfd p{fd, POLLIN, 0};
    // Takes only what is already there: a grandchild that still holds the pipe open would
    // otherwise keep this waiting after the child's exit.
    if (::poll(&p, 1, 0) <= 0) break;
    open = read_some(fd, result.err);
  }
  if (registered) run.registry->remove(*run.pane_id, pid);
  // A flag set too late to matter does not turn a child that succeeded into a cancelled one.
  if (process->cancelled() || (!status->success() && is_set(run.cancel))) return cancelled();
  result.ok = status->success();
  return result;
}

}  // namespace bq::transfer
