#include "connection_backend/builtin/remote_command.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "connection_backend/builtin/command_end.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

using Clock = std::chrono::steady_clock;

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

// Reads the stream to its end and drops what comes; false when the deadline passes first.
bool drain_until_end(int fd, Clock::time_point deadline) {
  char buffer[16 * 1024];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno != EINTR) return true;  // nothing more can be read: the end is awaited below
    if (ready == 0 && Clock::now() >= deadline) return false;
    if (ready <= 0) continue;
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

}  // namespace

std::expected<RemoteCommandResult, SshError> run_remote_command(BuiltinConnection& connection, const std::string& command,
                                                               Clock::time_point deadline) {
  if (command.find('\0') != std::string::npos) {
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::RemoteCommandStartFailed), "the command holds a NUL byte"));
  }
  auto end = std::make_shared<CommandEnd>();
  auto channel = connection.open_session_channel(false, {}, end);
  if (!channel) {
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::ExecChannelFailed),
                                          channel.error().detail.value_or(channel.error().message)));
  }
  if (auto exec = connection.request_exec(channel->id, command); !exec) {
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::RemoteCommandStartFailed),
                                          exec.error().detail.value_or(exec.error().message)));
  }
  ::shutdown(channel->fd.get(), SHUT_WR);  // the command reads nothing: its input ends at once
  const bool ended = drain_until_end(channel->fd.get(), deadline) && end->wait_until(deadline);
  // Closing the stream (when the deadline passed) ends the channel; its late status is not wanted.
  return RemoteCommandResult{ended ? end->exit_status() : std::nullopt, !ended, end->stderr_head()};
}

}  // namespace bq::connection_backend
