#pragma once
// A file written from the front to the end and made durable once whole (fsync before its rename):
// left alone, the kernel keeps most of it dirty in memory until that fsync, which then writes it all
// out and waits for the disk's cache to take it while the caller waits (0.5 s a GiB on a virtual
// disk). Here the file goes to the disk as it is written instead: each stretch of kStep is sent off as
// soon as it is written, and each kSyncStep a thread of its own makes what was written durable, so the
// disk works while the rest of the file is still arriving and the final fsync finds little left.
// The writer never waits for the disk. A file where this does not apply (a pipe, a file system
// without it) is written as before.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

namespace bq::platform {

class EarlyWriteback {
public:
  explicit EarlyWriteback(int fd) : fd_(fd) {}
  // Waits for a sync under way; `fd` must stay open until then.
  ~EarlyWriteback() = default;
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // Bytes up to `end` are written.
  void written_up_to(std::uint64_t end);

  static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kSyncStep = std::uint64_t{64} << 20;

private:
  void sync_when_asked(std::stop_token stop);

  int fd_;
  std::uint64_t started_ = 0;  // write-out was asked for everything below this
  std::uint64_t synced_ = 0;   // and a sync once this much was written
  bool works_ = true;          // false once the file refused: no more requests
  std::mutex mutex_;           // guards what follows
  std::condition_variable_any asked_;
  bool sync_wanted_ = false;
  bool sync_works_ = true;
  std::jthread syncer_;  // keep last; started with the first sync
};

}  // namespace bq::platform
