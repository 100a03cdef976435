// The relay ends only in these ways:
//   exit: the channel's stream reached its end or failed (the shell, the channel or the connection ended);
//   exit: the pane queue yielded Close or was closed;
//   exit: a window change could not be handed to the connection (an error).
#include "connection_backend/terminal/shell_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>


#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"
#include "bridge/sinks.hpp"
#include "connection_backend/terminal/builtin_terminal_session.hpp"
#include "connection_backend/terminal/forward_listener.hpp"
#include "connection_backend/terminal/socks5_negotiation.hpp"
#include "connection_backend/terminal/stream_relay.hpp"
#include "settings/api.hpp"

namespace bq::connection_backend {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kReadSize = 16 * 1024;
// While the page has no room for a gathered batch, look again this often.
constexpr int kRoomRetryMs = 5;

// The pane hears of a forward the server refuses once per listener and reason, not once per
// connection: a client that keeps trying must not flood the screen (each refusal is still logged).
void show_forward_refusal(BuiltinTerminalTask& task, const ForwardRequest& request, const SshError& error) {
  if (request.forward.empty() || error.kind == SshErrorKind::Cancelled) return;
  // The reason holds the server's own description of its refusal.
  const auto reason = base::shown_words(channel_open_failure_reason(error.detail ? *error.detail : error.message));
  if (!task.forward_refusals_shown.insert(request.forward + '\n' + reason).second) return;
  const auto line = base::text(base::Msg::ForwardOpenWarning, request.forward, host_port_text(request.host, request.port), reason);
  task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", line));
}

// A direct-tcpip channel for a connection that a forward listener accepted, relayed on its own thread.
// A channel that cannot be opened costs only that connection.
void open_forwarded_connection(BuiltinTerminalTask& task, BuiltinConnection& connection, ForwardRequest request) {
  auto channel = connection.open_direct_tcpip_channel(request.host, request.port, task.stop.get_token());
  if (!channel) {
    if (request.socks) (void)!::send(request.stream.get(), kSocks5Failure.data(), kSocks5Failure.size(), MSG_NOSIGNAL);
    base::diag("builtin-ssh", fmt::format("pane {}: forwarding failed: {}", task.pane_id, debug_form(channel.error())));
    show_forward_refusal(task, request, channel.error());
    request.stream.reset();
    if (request.ended) request.ended();
    return;
  }
  // A client gone before its success reply loses its own connection only, not the session.
  if (request.socks &&
      ::send(request.stream.get(), kSocks5Success.data(), kSocks5Success.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(kSocks5Success.size())) {
    base::diag("builtin-ssh", fmt::format("pane {}: SOCKS5応答に失敗しました", task.pane_id));
    request.stream.reset();
    if (request.ended) request.ended();
    return;
  }
  relay_forward_connection(task.helpers, std::move(request.stream), std::move(channel->fd), std::move(request.ended));
}

}  // namespace

std::expected<ShellEnd, SshError> relay_shell(BuiltinTerminalTask& task, BuiltinConnection& connection,
                                              ChannelStream& channel) {
  const int fd = channel.fd.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto size = std::make_shared<panes::PaneSizeCell>(terminal_transform::PaneSize{task.cols, task.rows});
  panes::OutputStage stage(task, task.log, task.transform, size, false);
  std::vector<char> buf(kReadSize);
  panes::PendingInput input;  // taken from the queue, not yet accepted by the channel's socket

  while (true) {
    auto taken = task.queue->take();
    for (auto& message : taken.messages) {
      if (auto* bytes = std::get_if<TerminalInput>(&message)) {
        input.add(bytes->bytes);
      } else if (const auto* resize = std::get_if<TerminalResize>(&message)) {
        size->store({resize->cols, resize->rows});
        if (auto sent = connection.window_change(channel.id, resize->cols, resize->rows); !sent) {
          return std::unexpected(channel_io_error(sent.error()));  // exit: window change not sent
        }
      } else if (auto* forward = std::get_if<ForwardRequest>(&message)) {
        open_forwarded_connection(task, connection, std::move(*forward));
      } else {
        return ShellEnd::PaneLeft;  // exit: Close
      }
    }
    if (taken.closed) return ShellEnd::PaneLeft;  // exit: the pane's queue closed
    // A gone stream drops the rest: the read below sees its end.
    if (!input.empty()) task.queue->input_done(input.write_to(fd));

    if (stage.pending() && task.events->wait_for_output_room(task.pane_id, milliseconds(0))) stage.flush();

    std::array<pollfd, 2> fds{};
    fds[0] = {task.queue->wake_fd(), POLLIN, 0};
    const short wanted = static_cast<short>((stage.full() ? 0 : POLLIN) | (input.empty() ? 0 : POLLOUT));
    fds[1] = {wanted != 0 ? fd : -1, wanted, 0};
    const int timeout = stage.pending() ? kRoomRetryMs : -1;
    if (timeout < 0 && task.log) task.log->flush();  // idle: the log file catches up
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    // A burst of reads up to one full batch; each read is one chunk for the output stage.
    while (!stage.full()) {
      const auto n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        stage.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      stage.flush();  // waits for room: the shell's last words are not dropped
      return ShellEnd::ChannelEnded;  // exit: end of the channel's stream
    }
  }
}

}  // namespace bq::connection_backend
