#pragma once
// One `ssh -s -- HOST sftp` per file pane, kept and handed to every later operation of that pane for
// the same host text (compared exactly). A connection whose `ssh` has gone is replaced, not handed
// out. A client lives as long as its last holder: dropping the pane's entry does not cut an operation
// off, and the last holder's release closes the pipes, ends a lingering `ssh` and reaps it.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::transfer {

class ExternalSftpConnections {
public:
  // The program run for a connection; tests point it at their own.
  explicit ExternalSftpConnections(std::string ssh_program = "ssh") : ssh_(std::move(ssh_program)) {}
  ~ExternalSftpConnections();

  [[nodiscard]] std::expected<std::shared_ptr<sftp::SftpClient>, std::string> get(std::uint32_t pane_id,
                                                                                  const std::string& host);
  // Forgets the pane's connection; its `ssh` is ended in the background once nobody uses it.
  void remove(std::uint32_t pane_id);
  bool has(std::uint32_t pane_id) const;

private:
  struct Entry {
    std::string host;
    std::shared_ptr<sftp::SftpClient> client;
  };
  std::string ssh_;
  mutable std::mutex mutex_;  // guards entries_; held for map operations only
  std::unordered_map<std::uint32_t, Entry> entries_;
};

// The process's cache.
ExternalSftpConnections& external_sftp_connections();

// Lets go of a client off the calling thread: its release may wait a moment for `ssh` to leave.
void release_in_background(std::shared_ptr<sftp::SftpClient> client);

}  // namespace bq::transfer
