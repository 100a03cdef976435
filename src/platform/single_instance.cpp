/*
 * Lets the first process of a user hold a file lock and listen on a Unix socket, while a later one
 * finds the lock taken, sends "raise" over the socket and gets an instance that owns nothing. In
 * the first process a thread waits on the socket and on a stop pipe, and runs the callback for
 * each valid request. Destruction writes to the pipe, which ends the thread, and then joins it.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"

namespace bq::platform {

// Everything the listener thread uses. Members are destroyed in reverse order, so `thread`, being
// last, is joined before the descriptors and the callback it works with go away.
struct SingleInstance::State {
  UniqueFd lock;
  UniqueFd listener;
  UniqueFd stop_pipe_read, stop_pipe_write;
  std::string socket_path;
  std::function<void()> on_raise;
  std::jthread thread;  // keep last
};

namespace {

// The struct starts zeroed and the copy stops one byte short of the array, so the path stays
// null-terminated.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Best effort: a failure is not reported, as the caller is the second copy either way.
void ask_first_to_raise(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  auto addr = address_of(path);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  (void)!::write(fd.get(), "raise\n", 6);
}

// exit: the stop pipe becomes readable (the instance is destroyed), or poll fails.
void listen_loop(SingleInstance::State& s) {
  while (true) {
    pollfd fds[2] = {{s.listener.get(), POLLIN, 0}, {s.stop_pipe_read.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // exit: poll failed
    }
    // Looked at before accepting, so a waiting connection does not delay the shutdown.
    if (fds[1].revents != 0) return;  // exit: stopping
    UniqueFd peer(::accept4(s.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only our own user may ask us to do anything.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
    char buf[16] = {};
    pollfd pfd{peer.get(), POLLIN, 0};
    // A peer that connects and stays silent holds up the loop for one second at most.
    if (::poll(&pfd, 1, 1000) > 0 && ::read(peer.get(), buf, sizeof buf - 1) > 0 &&
        std::strncmp(buf, "raise", 5) == 0 && s.on_raise) {
      s.on_raise();
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(std::function<void()> on_raise,
                                                                                     Role& role) {
  auto dir = private_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  auto state = std::make_shared<State>();
  const auto lock_path = (*dir / "brisquel.lock").string();
  state->socket_path = (*dir / "brisquel.sock").string();
  state->lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!state->lock) return base::sys_error(fmt::format("open {}", lock_path));
  // The kernel drops the lock when the descriptor closes, even after a crash, so a leftover lock
  // file blocks nobody. Close-on-exec matters here: a started program that inherited the
  // descriptor would keep the lock held.
  if (::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return base::sys_error("flock");
    role = Role::Second;
    ask_first_to_raise(state->socket_path);
    return std::unique_ptr<SingleInstance>(new SingleInstance());
  }
  role = Role::First;
  ::unlink(state->socket_path.c_str());  // a stale socket of a copy that died; we hold the lock now
  state->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto addr = address_of(state->socket_path);
  if (!state->listener || ::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(state->listener.get(), 4) != 0) {
    return base::sys_error("single-instance socket");
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::sys_error("pipe");
  state->stop_pipe_read.reset(pipe_fds[0]);
  state->stop_pipe_write.reset(pipe_fds[1]);
  state->on_raise = std::move(on_raise);
  // The thread gets a plain pointer. Sharing ownership would let the thread keep alive the very
  // State whose destruction has to join it.
  state->thread = std::jthread([s = state.get()] {
    // An exception leaving a thread function would terminate the program. One thrown by the
    // callback ends the listening instead.
    try {
      listen_loop(*s);
    } catch (...) {
      base::diag("single_instance", "listener ended");
    }
  });
  auto instance = std::unique_ptr<SingleInstance>(new SingleInstance());
  instance->state_ = std::move(state);
  return instance;
}

SingleInstance::~SingleInstance() {
  // Has to come before `state_` is released: the join there would otherwise wait for a thread that
  // sleeps in poll without a timeout.
  if (state_ && state_->stop_pipe_write) (void)!::write(state_->stop_pipe_write.get(), "x", 1);
}

}  // namespace bq::platform
