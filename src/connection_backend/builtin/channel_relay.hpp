#pragma once
// One SSH channel copied both ways to a local socket: what the server sends is written to the socket
// as the reader takes it (the channel is not read meanwhile, so the server's window closes instead of
// our memory filling), what the reader writes goes out as the channel's window allows. An end on one
// side half-closes the other; the relay ends when both directions have ended or at the first error.
// A command's or a shell's channel (one with a CommandEnd) ends only when the server closes it, since
// its exit status may come after its output's end; a command's separate standard error goes to the
// CommandEnd, which also learns whether the server ended the channel.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "connection_backend/builtin/command_end.hpp"
#include "connection_backend/builtin/in_process_stream.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// What the server said of a channel before its relay existed: the open's confirmation may come in
// one read with the channel's end of data and its close, all taken while the open waited.
struct EarlyEnd {
  bool ended = false;   // end of data, or the close
  bool closed = false;  // the close
};

// Worker thread only: watches a new channel for EarlyEnd while it is being opened.
class ChannelOpenWatch {
public:
  explicit ChannelOpenWatch(ssh_channel channel);
  ~ChannelOpenWatch() { release(); }
  ChannelOpenWatch(const ChannelOpenWatch&) = delete;
  ChannelOpenWatch& operator=(const ChannelOpenWatch&) = delete;
  // Stops watching (before the channel is freed or relayed): what was seen.
  EarlyEnd release();

private:
  ssh_channel channel_;
  EarlyEnd seen_;
  ssh_channel_callbacks_struct callbacks_{};
  bool watching_ = true;
};

class ChannelRelay {
public:
  // Takes the channel; `local` is the worker's end of the socketpair (non-blocking).
  ChannelRelay(ssh_channel channel, platform::UniqueFd local, bool merge_stderr,
               std::shared_ptr<CommandEnd> command_end = nullptr, EarlyEnd early = {});
  ~ChannelRelay();
  ChannelRelay(const ChannelRelay&) = delete;
  ChannelRelay& operator=(const ChannelRelay&) = delete;

  // Worker thread only, inside a job, before the user wrote anything: the relay of `channel` carries
  // its bytes through `stream` from now on (what it had for the socket goes first) and closes its end
  // of the socketpair, so `user_end` reads the end. False, with nothing changed, when the channel has
  // no relay or the user's end is not as it was made.
  static bool carry_in_process(ssh_channel channel, std::shared_ptr<InProcessStream> stream, int user_end);

  // Poll events the local socket (or the stream's signal) is waited for, or 0 when only the session
  // socket can move things.
  short wanted_events() const;
  int fd() const { return stream_ ? stream_->worker_fd() : local_.get(); }
  // Moves what can move without waiting. False once the relay has ended.
  bool pump();
  // The worker's poll found the local socket readable (or ended): the next pump reads it.
  void local_ready() { local_readable_ = true; }
  // libssh already holds data (or the end, or the close) of this channel that the reader has room
  // for. Such arrivals never wake poll: libssh read them off the socket while serving another channel.
  // Also true while an in-process reader sleeps through bytes it was not woken for yet.
  bool has_buffered_input() const;
  // Bytes for the server wait here, and what held them back is gone: the window opened, or libssh's
  // own output went, while another call read the session socket (no poll announces either again).
  bool can_send_now() const;
  // Bytes wait for the session to take them again, which nothing announces (a key exchange under way):
  // the worker looks again soon.
  bool send_retry_soon() const { return send_held_ == SendHeld::Session; }
  // The transport is gone: let the reader see the end.
  void abandon();
  ssh_channel channel() const { return channel_; }
  // The server sent the channel's close: it answers no request on the channel from now on.
  bool closed_by_server() const { return closed_by_server_; }

private:
  // The server sent the channel's end of data or its close.
  void server_ended();
  bool carry_in(std::shared_ptr<InProcessStream> stream, int user_end);
  bool local_open() const { return local_ || stream_; }
  bool pump_from_channel();
  // The server ended the data (or closed the channel) and libssh holds none of it any more.
  bool ended_and_emptied() const;
  bool pump_to_channel();
  bool pump_stream_to_channel();
  // What keeps queued bytes from the channel now, or None when some may go.
  enum class SendHeld { None, Window, Output, Session };
  SendHeld send_hold() const;
  // Writes without waiting for the socket: what the kernel does not take stays in libssh's output,
  // sent as the socket's POLLOUT comes. Bytes taken, SSH_ERROR, or 0 (the session holds them back).
  int write_to_channel(const void* data, std::size_t size);
  bool drain_stderr();

  ssh_channel channel_;
  platform::UniqueFd local_;
  std::shared_ptr<InProcessStream> stream_;  // in place of local_ once carry_in_process moved the bytes
  // Of the stream: this pump gave it bytes; it had no room; bytes were given that its sleeping reader
  // was not woken for yet (the worker must not sleep meanwhile).
  bool gave_stream_ = false, stream_full_ = false, unannounced_ = false;
  bool merge_stderr_;
  // Bytes on their way, [sent, size) of each; allocated once and never zero-filled (each read
  // overwrites what it fills).
  std::unique_ptr<char[]> to_local_;
  std::size_t to_local_size_ = 0, to_local_sent_ = 0;
  std::unique_ptr<char[]> to_channel_;
  std::size_t to_channel_size_ = 0, to_channel_sent_ = 0;
  SendHeld send_held_ = SendHeld::None;  // why bytes for the server wait, since the last pump
  bool channel_eof_ = false;    // the server sent EOF (or closed): the reader was or will be told
  bool local_eof_ = false;      // the reader finished writing
  bool eof_sent_ = false;       // our EOF went to the server
  bool local_write_shut_ = false;
  bool closed_by_server_ = false;
  bool arrived_ = false;  // libssh took data, an EOF or a close of this channel since the last pump
  // Reads that would find nothing are not made: libssh's read of an empty channel polls the session
  // socket, and a recv of an empty local socket is a system call for nothing.
  bool channel_empty_ = false;   // the last read of the channel found nothing, and nothing arrived since
  bool local_readable_ = true;   // the local socket may hold bytes (until a recv finds none)
  std::shared_ptr<CommandEnd> command_end_;  // finished when the relay goes
  std::unique_ptr<ssh_channel_callbacks_struct> callbacks_;
};

}  // namespace bq::connection_backend
