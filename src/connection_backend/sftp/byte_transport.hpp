#pragma once
// What the SFTP client needs of whatever carries its bytes: the pipes of an `ssh -s` child, or a
// channel of the built-in SSH client. One thread reads while others write; `shutdown` may come from
// any thread and must wake a blocked read.
#include <chrono>
#include <cstddef>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace bq::sftp {

// The error of a write that could not move a byte for its whole stall limit: a peer that stopped
// reading must not hold the writer forever.
inline constexpr std::string_view kWriteStalled = "the peer stopped reading";
// The errors of a write that the calling thread's stop (PaneWorkScope) ended while it waited for
// room: before any of its bytes went (the stream is whole), or part way (the stream is broken).
inline constexpr std::string_view kWriteStoppedBefore = "stopped before writing";
inline constexpr std::string_view kWriteStoppedPartWay = "stopped part way";

struct ByteTransport {
  virtual ~ByteTransport() = default;
  // Sends every byte or fails; fails with kWriteStalled when no byte could go for `stall_limit`.
  // The client never writes from two threads at once.
  [[nodiscard]] virtual std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                                                   std::chrono::milliseconds stall_limit) = 0;
  // Bytes a write would hand over now without waiting for the peer; the largest size_t where the
  // transport cannot tell (a pipe).
  virtual std::size_t writable_now() const { return std::numeric_limits<std::size_t>::max(); }
  // Blocks until bytes arrive; 0 means the peer ended the stream.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) = 0;
  // Ends both directions: a blocked read returns, later writes fail. Idempotent.
  virtual void shutdown() noexcept = 0;
  // What the transport knows about why it ended (an `ssh` child's last error lines); may be empty.
  virtual std::string failure_detail() const { return {}; }
  // True when the transport's own connection finds out that the peer has gone (the built-in client's
  // keep-alives, its socket's end) and ends the stream then. A peer that is slow but alive (a server
  // syncing a file to a slow disk) is then waited for as long as it takes: write_all's stall limit
  // may be milliseconds::max(), and replies have no time limit.
  virtual bool watches_peer() const { return false; }
};

}  // namespace bq::sftp
