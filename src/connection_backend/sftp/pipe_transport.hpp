#pragma once
// SFTP bytes over a pair of pipes, usually those of a child process (`ssh -s … sftp`, or
// `sftp-server` in tests). When it owns the child it also keeps the last 4 KiB of the child's
// standard error for the error text, and on destruction closes the pipes, gives the child a moment to
// leave on its own, then ends its process group and reaps it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "connection_backend/sftp/byte_transport.hpp"
#include "platform/spawn.hpp"
#include "platform/unique_fd.hpp"

namespace bq::sftp {

// The last bytes a child wrote to its stderr; shared, so the text outlives a session that failed to start.
class StderrTail {
public:
  static constexpr std::size_t kKeep = 4096;
  void append(std::string_view bytes);
  void close();
  // The kept text without trailing line ends.
  std::string text() const;
  // Waits up to `limit` for the child to close its stderr (it does as it ends), then gives text().
  std::string text_after_close(std::chrono::milliseconds limit) const;

private:
  mutable std::mutex mutex_;  // guards what follows
  mutable std::condition_variable closed_cv_;
  std::string tail_;
  bool closed_ = false;
};

class PipeTransport final : public ByteTransport {
public:
  // `to_peer` is written, `from_peer` read; both are made non-blocking.
  [[nodiscard]] static std::expected<std::unique_ptr<PipeTransport>, std::string> over(platform::UniqueFd to_peer,
                                                                                       platform::UniqueFd from_peer);
  // Takes a started child with stdin and stdout piped; its stderr, when piped, is read into the tail.
  [[nodiscard]] static std::expected<std::unique_ptr<PipeTransport>, std::string> over_child(
      platform::SpawnedChild child, std::shared_ptr<StderrTail> tail = std::make_shared<StderrTail>());
  ~PipeTransport() override;

  std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                             std::chrono::milliseconds stall_limit) override;
  std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) override;
  void shutdown() noexcept override;
  std::string failure_detail() const override;

  // The child's process id, 0 without one.
  int child_pid() const noexcept { return child_ ? child_.pid() : 0; }

private:
  PipeTransport() = default;
  void drain_stderr() noexcept;

  platform::UniqueFd to_peer_, from_peer_, wake_;
  std::atomic<bool> shut_ = false;  // set with the wake descriptor: a read that finds data stops too
  bool drained_ = true;  // the last read left nothing behind (the reading thread's own)
  platform::OwnedChild child_;
  platform::UniqueFd stderr_;
  std::shared_ptr<StderrTail> tail_;
  std::jthread stderr_reader_;  // keep last
};

}  // namespace bq::sftp
