#include "connection_backend/builtin/channel_relay.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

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
// While each pump brings more for an in-process reader that sleeps, it is woken once this much waits
// (or when a pump brings none, or the stream is full): one wake-up per run of blocks.
constexpr std::size_t kAnnounceBytes = InProcessStream::kRingBytes / 2;

// Every live relay by its channel, for carry_in_process (a job has the channel, not the relay).
std::mutex relays_mutex;
std::unordered_map<ssh_channel, ChannelRelay*>& relays_by_channel() {
  static std::unordered_map<ssh_channel, ChannelRelay*> relays;
  return relays;
}
}  // namespace

ChannelOpenWatch::ChannelOpenWatch(ssh_channel channel) : channel_(channel) {
  callbacks_.userdata = &seen_;
  callbacks_.channel_eof_function = [](ssh_session, ssh_channel, void* seen) { static_cast<EarlyEnd*>(seen)->ended = true; };
  callbacks_.channel_close_function = [](ssh_session, ssh_channel, void* seen) {
    *static_cast<EarlyEnd*>(seen) = {.ended = true, .closed = true};
  };
  ssh_callbacks_init(&callbacks_);
  ssh_set_channel_callbacks(channel_, &callbacks_);
}

EarlyEnd ChannelOpenWatch::release() {
  if (watching_) ssh_remove_channel_callbacks(channel_, &callbacks_);
  watching_ = false;
  return seen_;
}

ChannelRelay::ChannelRelay(ssh_channel channel, platform::UniqueFd local, bool merge_stderr,
                           std::shared_ptr<CommandEnd> command_end, EarlyEnd early)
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
  // Only the server's own messages call these: a connection that goes away calls none.
  callbacks_->channel_eof_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ChannelRelay*>(self)->server_ended();
  };
  callbacks_->channel_close_function = [](ssh_session, ssh_channel, void* self) {
    auto* relay = static_cast<ChannelRelay*>(self);
    relay->closed_by_server_ = true;
    relay->server_ended();
  };
  if (command_end_) {
    callbacks_->channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<ChannelRelay*>(self)->command_end_->set_exit_status(status);
    };
    callbacks_->channel_exit_signal_function = [](ssh_session, ssh_channel, const char*, int, const char*,
                                                  const char*, void* self) {
      static_cast<ChannelRelay*>(self)->command_end_->server_ended();
    };
  }
  ssh_callbacks_init(callbacks_.get());
  ssh_set_channel_callbacks(channel_, callbacks_.get());
  closed_by_server_ = early.closed;
  if (early.ended) server_ended();
  std::lock_guard lock(relays_mutex);
  relays_by_channel()[channel_] = this;
}

bool ChannelRelay::carry_in_process(ssh_channel channel, std::shared_ptr<InProcessStream> stream, int user_end) {
  ChannelRelay* relay = nullptr;
  {
    std::lock_guard lock(relays_mutex);
    const auto it = relays_by_channel().find(channel);
    if (it == relays_by_channel().end()) return false;
    relay = it->second;
  }
  return relay->carry_in(std::move(stream), user_end);
}

bool ChannelRelay::carry_in(std::shared_ptr<InProcessStream> stream, int user_end) {
  if (!local_ || !stream || local_eof_ || to_channel_sent_ < to_channel_size_) return false;
  // What went into the socket and what waits to go keep their order: both go first into the stream.
  int queued = 0;
  if (::ioctl(user_end, FIONREAD, &queued) != 0 || queued < 0) return false;
  const std::size_t unsent = to_local_size_ - to_local_sent_;
  if (static_cast<std::size_t>(queued) + unsent > InProcessStream::kRingBytes) return false;
  char probe = 0;  // the user has written nothing yet
  if (::recv(local_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
    return false;
  for (std::size_t left = static_cast<std::size_t>(queued); left > 0;) {
    const auto room = stream->down_room();
    const auto n = ::recv(user_end, room.data(), std::min(room.size(), left), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the bytes FIONREAD counted are there; the stream is not used then
    stream->down_commit(static_cast<std::size_t>(n));
    left -= static_cast<std::size_t>(n);
  }
  for (std::size_t moved = 0; moved < unsent;) {
    const auto room = stream->down_room();
    const std::size_t n = std::min(room.size(), unsent - moved);
    std::memcpy(room.data(), to_local_.get() + to_local_sent_ + moved, n);
    stream->down_commit(n);
    moved += n;
  }
  to_local_size_ = to_local_sent_ = 0;
  to_local_.reset();  // the stream's rings hold the bytes from now on
  to_channel_.reset();
  local_.reset();  // the user's end reads the end, and is closed by the user
  stream_ = std::move(stream);
  channel_empty_ = false;  // read again: the stream may take what the socket had no room for
  return true;
}

ChannelRelay::~ChannelRelay() {
  {
    std::lock_guard lock(relays_mutex);
    relays_by_channel().erase(channel_);
  }
  if (stream_) stream_->worker_gone();
  if (channel_ != nullptr) {
    // libssh may keep a freed channel until the server's close arrives: it must not call back here.
    ssh_remove_channel_callbacks(channel_, callbacks_.get());
    if (ssh_channel_is_open(channel_)) ssh_channel_close(channel_);
    ssh_channel_free(channel_);
  }
  if (command_end_) command_end_->finish();
}

short ChannelRelay::wanted_events() const {
  if (stream_) return POLLIN;  // the stream signals only what the relay waits for
  if (!local_) return 0;
  short events = 0;
  if (to_local_sent_ < to_local_size_) events |= POLLOUT;
  if (!local_eof_ && to_channel_sent_ >= to_channel_size_) events |= POLLIN;
  return events;
}

void ChannelRelay::server_ended() {
  arrived_ = true;
  if (command_end_) command_end_->server_ended();
}

void ChannelRelay::abandon() {
  if (local_) ::shutdown(local_.get(), SHUT_RDWR);
  local_.reset();
  if (stream_) stream_->worker_gone();
  stream_.reset();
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
      if (!local_write_shut_) {
        if (stream_) stream_->end_down();
        else ::shutdown(local_.get(), SHUT_WR);
      }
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
    // Into the stream's free room straight away, or into the socket's buffer.
    char* into = to_local_.get();
    std::size_t asked = kFromChannelChunk;
    if (stream_) {
      const auto room = stream_->down_room();
      if (room.empty()) {
        stream_full_ = true;
        return true;  // the user's next read signals the room
      }
      into = reinterpret_cast<char*>(room.data());
      asked = std::min(room.size(), kFromChannelChunk);
    }
    const auto ask = static_cast<std::uint32_t>(asked);
    int n = ssh_channel_read_nonblocking(channel_, into, ask, 0);
    if (n == 0 && merge_stderr_) n = ssh_channel_read_nonblocking(channel_, into, ask, 1);
    if (n == SSH_ERROR) return false;
    if (n > 0) {
      if (stream_) {
        stream_->down_commit(static_cast<std::size_t>(n));
        gave_stream_ = true;
      }
      else to_local_size_ = static_cast<std::size_t>(n);
      channel_empty_ = false;
      // libssh hands out all it holds up to the size asked, so a shorter read emptied its buffer (of
      // the standard output: a merged standard error is read after it).
      took_all = !merge_stderr_ && static_cast<std::size_t>(n) < asked;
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

ChannelRelay::SendHeld ChannelRelay::send_hold() const {
  if (ssh_channel_window_size(channel_) == 0) return SendHeld::Window;  // the adjust comes on the socket
  // Nothing more is handed to libssh while its output waits for the socket: its buffer stays a chunk
  // at most, and the worker polls for POLLOUT meanwhile.
  if ((ssh_get_poll_flags(ssh_channel_get_session(channel_)) & SSH_WRITE_PENDING) != 0) return SendHeld::Output;
  return SendHeld::None;
}

int ChannelRelay::write_to_channel(const void* data, std::size_t size) {
  // A blocking write would also wait for the kernel to take all of it: a server that stops reading
  // would then hold the worker, and with it the keep-alives that are to find out.
  ssh_session session = ssh_channel_get_session(channel_);
  const bool blocking = ssh_is_blocking(session) != 0;
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>({size, ssh_channel_window_size(channel_), kToChannelChunk}));
  ssh_set_blocking(session, 0);
  const int written = ssh_channel_write(channel_, data, n);
  ssh_set_blocking(session, blocking ? 1 : 0);
  return written;
}

bool ChannelRelay::can_send_now() const {
  return (send_held_ == SendHeld::Window || send_held_ == SendHeld::Output) && send_hold() == SendHeld::None;
}

bool ChannelRelay::pump_stream_to_channel() {
  send_held_ = SendHeld::None;
  while (true) {
    const auto bytes = stream_->up_bytes();
    if (bytes.empty()) return true;  // the user's next write signals
    if (!ssh_channel_is_open(channel_)) return false;
    if ((send_held_ = send_hold()) != SendHeld::None) return true;
    const int n = write_to_channel(bytes.data(), bytes.size());
    if (n == SSH_ERROR) return false;
    if (n == 0) {
      send_held_ = SendHeld::Session;
      return true;
    }
    stream_->up_consume(static_cast<std::size_t>(n));
  }
}

bool ChannelRelay::pump_to_channel() {
  if (stream_) return pump_stream_to_channel();
  send_held_ = SendHeld::None;
  while (true) {
    if (to_channel_sent_ < to_channel_size_) {
      if (!ssh_channel_is_open(channel_)) return false;
      if ((send_held_ = send_hold()) != SendHeld::None) return true;
      const int n = write_to_channel(to_channel_.get() + to_channel_sent_, to_channel_size_ - to_channel_sent_);
      if (n == SSH_ERROR) return false;
      if (n == 0) {
        send_held_ = SendHeld::Session;
        return true;
      }
      to_channel_sent_ += static_cast<std::size_t>(n);
      if (to_channel_sent_ < to_channel_size_) continue;
    }
    to_channel_size_ = 0;
    to_channel_sent_ = 0;
    if (local_eof_) {
      if (!eof_sent_ && ssh_channel_is_open(channel_)) {
        // Queued behind the data, without waiting for the socket either.
        ssh_session session = ssh_channel_get_session(channel_);
        const bool blocking = ssh_is_blocking(session) != 0;
        ssh_set_blocking(session, 0);
        ssh_channel_send_eof(channel_);
        ssh_set_blocking(session, blocking ? 1 : 0);
      }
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
  if (stream_ && unannounced_) return true;  // the next pump wakes the reader
  if (!arrived_) return false;
  if (stream_) return !stream_->down_room().empty();
  return local_ && to_local_sent_ >= to_local_size_;
}

bool ChannelRelay::pump() {
  if (!local_open()) return false;
  if (stream_ && local_readable_) {
    stream_->clear_worker_signal();
    local_readable_ = false;
  }
  // A server that closed the channel takes no more, but what it sent before closing (a refusal on a
  // nologin account) still goes to the user, and says more than the failed write would.
  const bool sent_up = pump_to_channel();
  // A user that went reads no more (as a closed socket): what it wrote went above.
  if (stream_ && stream_->user_gone()) return false;
  gave_stream_ = stream_full_ = false;
  if (!pump_from_channel()) return false;
  if (stream_ && (gave_stream_ || unannounced_))
    unannounced_ = !stream_->announce(gave_stream_ && !stream_full_ && !channel_eof_ ? kAnnounceBytes : 0);
  if (!sent_up) return false;
  const bool both_ended = local_eof_ && eof_sent_ && channel_eof_ && local_write_shut_;
  // A channel the server closed has nothing more to carry, whatever the reader still writes.
  const bool closed = ssh_channel_is_closed(channel_) && local_write_shut_;
  // A command's exit status may follow both ends: only the server's close ends its channel.
  return (command_end_ || !both_ended) && !closed;
}

}  // namespace bq::connection_backend
