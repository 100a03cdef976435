// How the server thread ends: its owner shuts our end down (exit: stop), libssh closes its end or
// sends something unreadable (exit: eof), an exception (exit: catch).
#include "connection_backend/builtin/single_key_agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/diag.hpp"
#include "connection_backend/builtin/agent_frame_reader.hpp"
#include "platform/socket_io.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint8_t kFailure = 5;

// The body goes out behind its u32 length, so the one-byte failure answer is sent as 00 00 00 01
// 05.
bool write_frame(int fd, ByteView body) {
  WireWriter frame;
  frame.string(body);
  return platform::send_all(fd, frame.bytes().data(), frame.bytes().size()).has_value();
}

}  // namespace

SingleKeyAgent::SingleKeyAgent(AgentClient upstream) : upstream_(std::move(upstream)) {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    client_end_.reset(pair[0]);
    our_end_.reset(pair[1]);
  }
  // Started only after the socket ends are set, because serve reads our_end_ at once and without a
  // lock. When socketpair fails, neither end is set here; the fd >= 0 test in serve is for that
  // case.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

SingleKeyAgent::~SingleKeyAgent() {
  thread_.request_stop();
  // Wakes a serve thread blocked in a read or write, which the stop request alone would not do.
  // The descriptor is shut down rather than closed, so its number stays valid until the join.
  if (our_end_) ::shutdown(our_end_.get(), SHUT_RDWR);
  thread_.join();
}

void SingleKeyAgent::offer(const AgentIdentity& identity) {
  std::lock_guard lock(mutex_);
  offered_ = identity;
}

void SingleKeyAgent::serve(std::stop_token stop) noexcept {
  try {
    const int fd = our_end_.get();
    while (fd >= 0 && !stop.stop_requested()) {
      auto read = read_agent_frame(fd);
      if (!read) return;  // exit: eof
      const Bytes& message = *read;
      Bytes answer;
      if (message.front() == kRequestIdentities) {
        // Held only while the identity is encoded. Requests to the upstream agent and the socket
        // write run without it, so offer never waits for them.
        std::lock_guard lock(mutex_);
        WireWriter w;
        // The identities answer is the type byte, a key count of 1, then the key blob and its
        // comment as length-prefixed strings.
        w.raw(ByteView(&kIdentitiesAnswer, 1)).u32(1).string(offered_.blob).string(offered_.comment);
        answer = w.take();
      } else if (auto passed = upstream_.request(message)) {
        answer = std::move(*passed);
      } else {
        // A failed upstream request is answered, not treated as the end: the loop goes on with the
        // next message.
        answer = {kFailure};
      }
      if (!write_frame(fd, answer)) return;  // exit: eof
    }
  } catch (const std::exception& e) {
    base::diag("builtin-ssh", std::string("agent relay failed: ") + e.what());  // exit: catch
  }
}  // exit: stop

}  // namespace bq::connection_backend
