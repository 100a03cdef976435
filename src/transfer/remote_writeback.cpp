/*
 * Paces fsync requests on one open remote file: each progress report first collects the answer to
 * the earlier request, then may start the next, so at most one is outstanding.
 */
#include "transfer/remote_writeback.hpp"

#include <utility>

namespace bq::transfer {

std::unique_ptr<RemoteWriteback> RemoteWriteback::open(std::shared_ptr<sftp::SftpClient> channel, const std::string& path) {
  if (!channel || !channel->extensions().fsync) return nullptr;
  auto handle = channel->open(path, sftp::open_flag::kWrite);
  if (!handle) return nullptr;
  return std::unique_ptr<RemoteWriteback>(new RemoteWriteback(std::move(channel), std::move(*handle)));
}

RemoteWriteback::RemoteWriteback(std::shared_ptr<sftp::SftpClient> channel, std::string handle)
    : channel_(std::move(channel)), handle_(std::move(handle)) {}

RemoteWriteback::~RemoteWriteback() { channel_->close_nowait(handle_); }

void RemoteWriteback::confirmed_up_to(std::uint64_t bytes) {
  if (!works_) return;
  if (under_way_) {
    if (!channel_->answered(*under_way_)) return;
    works_ = channel_->finish_fsync(std::move(*under_way_)).has_value();
    under_way_.reset();
    if (!works_) return;
  }
  // The step is 32 MiB: after a sync asked at 40 MiB, reports below 72 MiB start nothing.
  if (bytes < asked_at_ + kSyncStep) return;
  auto started = channel_->start_fsync(handle_);
  if (!started) {
    works_ = false;
    return;
  }
  // Keeping the pending reply is what stops the next report from starting a second sync.
  under_way_ = std::move(*started);
  asked_at_ = bytes;
}

}  // namespace bq::transfer
