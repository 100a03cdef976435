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
};

}  // namespace bq::sftp
