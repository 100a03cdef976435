#include "platform/early_writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace bq::platform {

void EarlyWriteback::written_up_to(std::uint64_t end) {
  if (!works_ || end < started_ + kStep) return;
  // Only starts the write-out: it returns without waiting for the disk.
  works_ = ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                             SYNC_FILE_RANGE_WRITE) == 0;
  started_ = end;
  if (!works_ || end < synced_ + kSyncStep) return;
  synced_ = end;
  {
    std::lock_guard lock(mutex_);
    if (!sync_works_) return;
    sync_wanted_ = true;
  }
  if (!syncer_.joinable()) {
    try {
      syncer_ = std::jthread([this](std::stop_token stop) { sync_when_asked(stop); });
    } catch (const std::system_error&) {
      // No thread to be had (the process's limit): the final fsync does all the work, as without this.
      std::lock_guard lock(mutex_);
      sync_works_ = false;
      return;
    }
  }
  asked_.notify_one();
}

// exit: the owner goes (its stop; a sync asked and not begun is dropped, the caller's own fsync or the
// file's removal follows), or the file refused a sync.
void EarlyWriteback::sync_when_asked(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (asked_.wait(lock, stop, [this] { return sync_wanted_; }) && !stop.stop_requested()) {
    sync_wanted_ = false;
    lock.unlock();
    const bool synced = ::fdatasync(fd_) == 0;
    lock.lock();
    if (!synced) {
      sync_works_ = false;
      return;
    }
  }
}

}  // namespace bq::platform
