#pragma once
// A relayed channel's bytes handed between the connection's worker and one user inside the process,
// in place of a socketpair: no system call, kernel buffer or socket wake-up per block. Each direction
// is a bounded ring (one thread fills it, one empties it, the bytes copied outside the lock); a full
// ring leaves the channel's data in libssh, so the server's window closes instead of our memory
// filling. A side is woken only after it said it waits: the user sleeps on a condition, the worker
// polls the stream's eventfd. While bytes keep moving the user does not wait to be woken at all: it
// looks again by itself after a short sleep, for more to read as for room to write, which spares the
// worker (the one thread every channel of the connection shares) a wake-up per block.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

class InProcessStream {
public:
  static constexpr std::size_t kRingBytes = 512 * 1024;  // from the worker to the user
  // From the user to the worker: enough for the worker to encrypt and send while the user reads its
  // file and waits for replies, a few of the largest SFTP writes.
  static constexpr std::size_t kUpRingBytes = 2 * 1024 * 1024;
  // write_all's error when no byte could go for its whole stall limit.
  static constexpr std::string_view kStalled = "stalled";
  // write_all's errors when its stop was set while it waited for room: before any of its bytes went,
  // or after some did (the rest of them never go).
  static constexpr std::string_view kStoppedBefore = "stopped before writing";
  static constexpr std::string_view kStoppedPartWay = "stopped part way";
  // Null when no eventfd could be made.
  static std::shared_ptr<InProcessStream> make();
  InProcessStream(const InProcessStream&) = delete;
  InProcessStream& operator=(const InProcessStream&) = delete;

  // Worker side.
  // Readable once the user made room, wrote, or went, after the worker found it had to wait for that.
  int worker_fd() const { return signal_.get(); }
  void clear_worker_signal();
  // Free room for bytes to the user (one contiguous piece); empty means full, and the worker is
  // signalled when the user has read.
  std::span<std::byte> down_room();
  // `n` bytes of down_room() filled: a user that reads sees them; one that sleeps waits for announce().
  // Waking it once for a run of blocks, not per block, is what saves the worker's time.
  void down_commit(std::size_t n);
  // Wakes a user that sleeps for bytes once at least `at_least` of them wait. True when none is left
  // unannounced: the user was woken, or it is awake (and sees them itself), or none waits.
  bool announce(std::size_t at_least);
  // Bytes the user wrote (one contiguous piece); empty means none, and the worker is signalled when
  // some come.
  std::span<const std::byte> up_bytes();
  void up_consume(std::size_t n);
  // The server's data has ended: the user reads what is queued, then the end.
  void end_down();
  // The relay is gone: reads end after what is queued, writes fail.
  void worker_gone();
  // The user shut the stream down (it reads and writes no more).
  bool user_gone() const;

  // User side (ByteTransport's contract).
  // Bytes a write would hand over now without waiting.
  std::size_t writable_now() const;
  [[nodiscard]] std::expected<std::size_t, std::string> read_some(std::span<std::byte> into);
  // `stall_limit` milliseconds::max() waits for room as long as the worker lives; a set `stop` ends
  // the wait within moments.
  [[nodiscard]] std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                                           std::chrono::milliseconds stall_limit,
                                                           const std::atomic<bool>* stop = nullptr);
  void shutdown() noexcept;

private:
  InProcessStream(platform::UniqueFd signal);
  struct Ring {
    explicit Ring(std::size_t capacity) : capacity(capacity), bytes(new std::byte[capacity]) {}
    std::size_t capacity;
    std::unique_ptr<std::byte[]> bytes;  // never zero-filled
    std::size_t head = 0, size = 0;
    bool full() const { return size == capacity; }
    std::span<std::byte> room();
    std::span<std::byte> data();
    void added(std::size_t n) { size += n; }
    void removed(std::size_t n);
  };
  // Signals the worker when `waited` (one of the flags below) is set, and clears it.
  void signal_worker_locked(bool& waited);

  platform::UniqueFd signal_;  // eventfd
  mutable std::mutex mutex_;   // guards what follows; never held while bytes are copied
  std::condition_variable reader_cv_, writer_cv_;
  Ring down_{kRingBytes}, up_{kUpRingBytes};
  bool user_reading_ = false, user_writing_ = false;  // the user sleeps on that ring
  bool worker_waits_room_ = false, worker_waits_bytes_ = false;  // it found down_ full, up_ empty
  bool down_ended_ = false, worker_gone_ = false, user_gone_ = false;
  std::chrono::steady_clock::time_point last_bytes_{};  // the user's last read that took bytes
  std::chrono::steady_clock::time_point last_room_{};   // and its last write that found room
};

}  // namespace bq::connection_backend
