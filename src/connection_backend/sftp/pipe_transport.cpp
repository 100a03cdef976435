// The stderr reader ends ("exit:") when the child closes its stderr or the transport is destroyed
// (the wake descriptor fires).
#include "connection_backend/sftp/pipe_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/sys_error.hpp"

namespace bq::sftp {
namespace {

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

enum class Ready { Yes, Woken, TimedOut };

// Waits for `events` on `fd`, for the wake descriptor, or for `limit` (-1: no limit).
Ready wait_for(int fd, short events, int wake, int limit_ms = -1) {
  std::array<pollfd, 2> fds{{{fd, events, 0}, {wake, POLLIN, 0}}};
  int n = 0;
  for (;;) {
    n = ::poll(fds.data(), fds.size(), limit_ms);
    if (n >= 0) break;
    if (errno != EINTR) return Ready::Woken;
  }
  if (fds[1].revents != 0) return Ready::Woken;
  return n == 0 ? Ready::TimedOut : Ready::Yes;
}

}  // namespace

std::expected<std::unique_ptr<PipeTransport>, std::string> PipeTransport::over(platform::UniqueFd to_peer,
                                                                              platform::UniqueFd from_peer) {
  std::unique_ptr<PipeTransport> t(new PipeTransport());
  t->wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!t->wake_) return base::sys_error("eventfd");
  if (!set_nonblocking(to_peer.get()) || !set_nonblocking(from_peer.get())) return base::sys_error("fcntl");
  t->to_peer_ = std::move(to_peer);
  t->from_peer_ = std::move(from_peer);
  return t;
}

std::expected<std::unique_ptr<PipeTransport>, std::string> PipeTransport::over_child(platform::SpawnedChild child,
                                                                                    std::shared_ptr<StderrTail> tail) {
  auto t = over(std::move(child.stdin_fd), std::move(child.stdout_fd));
  if (!t) return t;
  (*t)->child_ = std::move(child.process);
  (*t)->tail_ = tail ? std::move(tail) : std::make_shared<StderrTail>();
  if (child.stderr_fd) {
    if (!set_nonblocking(child.stderr_fd.get())) return base::sys_error("fcntl");
    (*t)->stderr_ = std::move(child.stderr_fd);
    (*t)->stderr_reader_ = std::jthread([p = t->get()] { p->drain_stderr(); });
  } else {
    (*t)->tail_->close();
  }
  return t;
}

PipeTransport::~PipeTransport() {
  shutdown();
  // Closing its input is how a child like `ssh` or `sftp-server` learns that the session is over.
  to_peer_.reset();
  from_peer_.reset();
  if (child_ && !child_.wait_for(std::chrono::milliseconds(500))) child_.end(SIGTERM, std::chrono::milliseconds(1000));
  if (stderr_reader_.joinable()) stderr_reader_.join();
}

void PipeTransport::shutdown() noexcept {
  shut_.store(true, std::memory_order_relaxed);
  const std::uint64_t one = 1;
  if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
}

std::expected<void, std::string> PipeTransport::write_all(std::span<const std::byte> data,
                                                          std::chrono::milliseconds stall_limit) {
  while (!data.empty()) {
    const ssize_t n = ::write(to_peer_.get(), data.data(), data.size());
    if (n > 0) {
      data = data.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(base::errno_text(errno));
    switch (wait_for(to_peer_.get(), POLLOUT, wake_.get(), static_cast<int>(stall_limit.count()))) {
      case Ready::Yes: break;
      case Ready::Woken: return std::unexpected(std::string("connection closed"));
      case Ready::TimedOut: return std::unexpected(std::string(kWriteStalled));
    }
  }
  return {};
}

std::expected<std::size_t, std::string> PipeTransport::read_some(std::span<std::byte> into) {
  // After a read that filled the buffer more is likely waiting, so the next one reads at once; after
  // one that did not, it waits first. A busy stream costs one system call per read, a quiet one two.
  bool wait_first = drained_;
  for (;;) {
    if (shut_.load(std::memory_order_relaxed)) return std::unexpected(std::string("connection closed"));
    if (wait_first && wait_for(from_peer_.get(), POLLIN, wake_.get()) != Ready::Yes)
      return std::unexpected(std::string("connection closed"));
    const ssize_t n = ::read(from_peer_.get(), into.data(), into.size());
    if (n >= 0) {
      drained_ = static_cast<std::size_t>(n) < into.size();
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR && errno != EAGAIN) return std::unexpected(base::errno_text(errno));
    wait_first = errno == EAGAIN;
  }
}

std::string PipeTransport::failure_detail() const { return tail_ ? tail_->text() : std::string(); }

void PipeTransport::drain_stderr() noexcept {
  std::array<char, 4096> buffer{};
  for (;;) {
    const bool woken = wait_for(stderr_.get(), POLLIN, wake_.get()) != Ready::Yes;
    const ssize_t n = ::read(stderr_.get(), buffer.data(), buffer.size());
    if (n > 0) tail_->append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || (woken && n <= 0)) break;
  }
  // exit: the child closed its stderr, or the transport shut down and nothing more was waiting
  tail_->close();
}

void StderrTail::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  tail_.append(bytes);
  if (tail_.size() > kKeep) tail_.erase(0, tail_.size() - kKeep);
}

void StderrTail::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  closed_cv_.notify_all();
}

std::string StderrTail::text() const {
  std::lock_guard lock(mutex_);
  std::string text = tail_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string StderrTail::text_after_close(std::chrono::milliseconds limit) const {
  {
    std::unique_lock lock(mutex_);
    closed_cv_.wait_for(lock, limit, [&] { return closed_; });
  }
  return text();
}

}  // namespace bq::sftp
