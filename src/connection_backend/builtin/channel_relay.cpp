#include "connection_backend/builtin/channel_relay.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <libssh/callbacks.h>

namespace bq::connection_backend {

namespace {
// One SSH packet's worth: the size of a standard error read.
constexpr std::size_t kChunk = 32 * 1024;
// What is taken from the reader per recv and handed to libssh in one write, as far as the window
// allows: libssh cuts it into packets and flushes the session socket once for all of them.
constexpr std::size_t kToChannelChunk = 256 * 1024;
// What comes from the channel per read: all that libssh holds of it, up to this, goes to the reader
// in one send (a bulk download holds several packets at once).
constexpr std::size_t kFromChannelChunk = 256 * 1024;
}  // namespace

ChannelRelay::ChannelRelay(ssh_channel channel, platform::UniqueFd local, bool merge_stderr,
                           std::shared_ptr<CommandEnd> command_end)
    : channel_(channel),
      local_(std::move(local)),
      merge_stderr_(merge_stderr),
      to_local_(new char[kFromChannelChunk]),
      to_channel_(new char[kToChannelChunk]),
      command_end_(std::move(command_end)) {
  // Told of every arrival, whichever libssh call read it off the socket; the data stays in libssh's
  // buffer for pump() (the callback takes no byte).
  callbacks_ = std::make_unique<ssh_channel_callbacks_struct>();
  callbacks_->userdata = this;
  callbacks_->channel_data_function = [](ssh_session, ssh_channel, void*, uint32_t, int, void* self) -> int {
    static_cast<ChannelRelay*>(self)->arrived_ = true;
    return 0;
  };
  callbacks_->channel_eof_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ChannelRelay*>(self)->arrived_ = true;
  };
  callbacks_->channel_close_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ChannelRelay*>(self)->arrived_ = true;
  };
  if (command_end_) {
    callbacks_->channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<ChannelRelay*>(self)->command_end_->set_exit_status(status);
    };
  }
  ssh_callbacks_init(callbacks_.get());
  ssh_set_channel_callbacks(channel_, callbacks_.get());
}

ChannelRelay::~ChannelRelay() {
  if (channel_ != nullptr) {
    // libssh may keep a freed channel until the server's close arrives: it must not call back here.
    ssh_remove_channel_callbacks(channel_, callbacks_.get());
    if (ssh_channel_is_open(channel_)) ssh_channel_close(channel_);
    ssh_channel_free(channel_);
  }
  if (command_end_) command_end_->finish();
}

short ChannelRelay::wanted_events() const {
  if (!local_) return 0;
  short events = 0;
  if (to_local_sent_ < to_local_size_) events |= POLLOUT;
  if (!local_eof_ && to_channel_sent_ >= to_channel_size_) events |= POLLIN;
  return events;
}

void ChannelRelay::abandon() {
  if (local_) ::shutdown(local_.get(), SHUT_RDWR);
  local_.reset();
}

bool ChannelRelay::drain_stderr() {
  char buffer[kChunk / 4];
  while (true) {
    const int n = ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 1);
    if (n == SSH_ERROR) return false;
    if (n <= 0) return true;
    command_end_->add_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

bool ChannelRelay::pump_from_channel() {
  const bool arrived = arrived_;
  arrived_ = false;  // what arrives from here on is read below or flagged again
  bool took_all = false;  // the last read took all that libssh held of the channel
  while (true) {
    // Read even while the reader is slow: a command must not stall on a full standard error.
    if (command_end_ && !merge_stderr_ && !drain_stderr()) return false;
    if (to_local_sent_ < to_local_size_) {
      const auto n = ::send(local_.get(), to_local_.get() + to_local_sent_, to_local_size_ - to_local_sent_,
                            MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        return false;  // the reader is gone
      }
      to_local_sent_ += static_cast<std::size_t>(n);
      if (to_local_sent_ < to_local_size_) return true;
    }
    to_local_size_ = 0;
    to_local_sent_ = 0;
    if (channel_eof_) {
      if (!local_write_shut_) ::shutdown(local_.get(), SHUT_WR);
      local_write_shut_ = true;
      return true;
    }
    if (channel_empty_ && !arrived) return true;
    if (took_all) {
      // Nothing for standard output can have come since but with a standard error read: another read
      // would only have libssh poll the session socket for nothing.
      if (ended_and_emptied()) {
        channel_eof_ = true;
        continue;
      }
      channel_empty_ = true;
      return true;
    }
    int n = ssh_channel_read_nonblocking(channel_, to_local_.get(), kFromChannelChunk, 0);
    if (n == 0 && merge_stderr_) n = ssh_channel_read_nonblocking(channel_, to_local_.get(), kFromChannelChunk, 1);
    if (n == SSH_ERROR) return false;
    if (n > 0) {
      to_local_size_ = static_cast<std::size_t>(n);
      channel_empty_ = false;
      // libssh hands out all it holds up to the chunk, so a shorter read emptied its buffer (of the
      // standard output: a merged standard error is read after it).
      took_all = !merge_stderr_ && to_local_size_ < kFromChannelChunk;
      continue;
    }
    if (ended_and_emptied()) {
      channel_eof_ = true;
      continue;
    }
    channel_empty_ = true;
    return true;
  }
}

bool ChannelRelay::ended_and_emptied() const {
  if (!ssh_channel_is_eof(channel_) && ssh_channel_is_open(channel_)) return false;
  // A standard error read may have taken the last data together with the end (and a closed channel
  // says it is not open even while libssh still holds its data): what is held is read first.
  return ssh_channel_poll(channel_, 0) <= 0 && (!merge_stderr_ || ssh_channel_poll(channel_, 1) <= 0);
}

bool ChannelRelay::pump_to_channel() {
  while (true) {
    if (to_channel_sent_ < to_channel_size_) {
      if (!ssh_channel_is_open(channel_)) return false;
      const auto window = ssh_channel_window_size(channel_);
      if (window == 0) return true;  // the window adjust arrives on the session socket
      const auto size = static_cast<std::uint32_t>(
          std::min<std::size_t>(to_channel_size_ - to_channel_sent_, window));
      const int n = ssh_channel_write(channel_, to_channel_.get() + to_channel_sent_, size);
      if (n == SSH_ERROR) return false;
      to_channel_sent_ += static_cast<std::size_t>(n);
      if (to_channel_sent_ < to_channel_size_) continue;
    }
    to_channel_size_ = 0;
    to_channel_sent_ = 0;
    if (local_eof_) {
      if (!eof_sent_ && ssh_channel_is_open(channel_)) ssh_channel_send_eof(channel_);
      eof_sent_ = true;
      return true;
    }
    if (!local_readable_) return true;  // the worker's poll says when
    const auto n = ::recv(local_.get(), to_channel_.get(), kToChannelChunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        local_readable_ = false;
        return true;
      }
      if (errno == EINTR) continue;
      return false;
    }
    to_channel_size_ = static_cast<std::size_t>(n);
    if (n == 0) local_eof_ = true;
  }
}

bool ChannelRelay::has_buffered_input() const {
  // Also after the end of the data: a command's channel still awaits its close, which may equally
  // have been read while another channel was served.
  return arrived_ && local_ && to_local_sent_ >= to_local_size_;
}

bool ChannelRelay::pump() {
  if (!local_) return false;
  if (!pump_to_channel() || !pump_from_channel()) return false;
  const bool both_ended = local_eof_ && eof_sent_ && channel_eof_ && local_write_shut_;
  // A channel the server closed has nothing more to carry, whatever the reader still writes.
  const bool closed = ssh_channel_is_closed(channel_) && local_write_shut_;
  // A command's exit status may follow both ends: only the server's close ends its channel.
  return (command_end_ || !both_ended) && !closed;
}

}  // namespace bq::connection_backend
