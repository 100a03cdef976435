#pragma once
// An upload made durable on the server while the rest of it still arrives. The partial file is synced
// before it is renamed over its target; left alone, the server keeps the whole file dirty in its memory
// until that sync, which then writes it all out while the upload waits (about a second a GiB on a
// virtual disk, as long as the copy itself). Here a channel of its own asks the server for a sync
// each kSyncStep of confirmed writes, one at a time and never awaited by the copy: the server's disk
// works beside the transfer and the final sync finds little left. Syncs go on a channel that carries
// no writes because a sync holds that channel's server process until the disk has the file.
// Only a help: a sync that fails, or a channel that goes, ends the syncs and leaves the final one to
// do the work.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "connection_backend/sftp/api.hpp"

namespace bq::transfer {

class RemoteWriteback {
public:
  static constexpr std::uint64_t kSyncStep = std::uint64_t{32} << 20;

  // Null when `channel` cannot open `path` for writing or its server has no fsync extension.
  static std::unique_ptr<RemoteWriteback> open(std::shared_ptr<sftp::SftpClient> channel, const std::string& path);
  // Gives the handle back without waiting; a sync under way finishes on the server (its late reply
  // is dropped), and the caller's own sync covers what it had not.
  ~RemoteWriteback();
  RemoteWriteback(const RemoteWriteback&) = delete;
  RemoteWriteback& operator=(const RemoteWriteback&) = delete;

  // The server confirmed the writes of the file's first `bytes` bytes. Never waits.
  void confirmed_up_to(std::uint64_t bytes);

private:
  RemoteWriteback(std::shared_ptr<sftp::SftpClient> channel, std::string handle);

  std::shared_ptr<sftp::SftpClient> channel_;
  std::string handle_;
  std::uint64_t asked_at_ = 0;  // the last sync was asked once this much was confirmed
  std::optional<sftp::PendingReply> under_way_;
  bool works_ = true;
};

}  // namespace bq::transfer
