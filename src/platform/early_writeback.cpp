#include "platform/early_writeback.hpp"

#include <fcntl.h>

namespace bq::platform {

void EarlyWriteback::written_up_to(std::uint64_t end) {
  if (!works_ || end < started_ + kStep) return;
  // Only starts the write-out: it returns without waiting for the disk.
  works_ = ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                             SYNC_FILE_RANGE_WRITE) == 0;
  started_ = end;
}

}  // namespace bq::platform
