#pragma once
// One `ssh -s -- HOST sftp` per file pane, kept and handed to every later operation of that pane for
// the same host text (compared exactly). A connection whose `ssh` has gone is replaced, not handed
// out. A client lives as long as its last holder: dropping the pane's entry does not cut an operation
// off, and the last holder's release closes the pipes, ends a lingering `ssh` and reaps it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection_backend/sftp/api.hpp"
#include "lib/owned_threads.hpp"

namespace bq::transfer {

// Starts `ssh -s -- HOST sftp` (the program found on PATH as `ssh_program`) and SFTP over its pipes.
[[nodiscard]] std::expected<std::shared_ptr<sftp::SftpClient>, std::string> connect_over_ssh(
    const std::string& ssh_program, const std::string& host);

class ExternalSftpConnections {
public:
  using Connector = std::function<std::expected<std::shared_ptr<sftp::SftpClient>, std::string>(const std::string& host)>;
  // Tests connect to servers of their own; the program connects through `ssh`.
  explicit ExternalSftpConnections(Connector connector = [](const std::string& host) {
    return connect_over_ssh("ssh", host);
  }) : connect_(std::move(connector)) {}
  ~ExternalSftpConnections();

  [[nodiscard]] std::expected<std::shared_ptr<sftp::SftpClient>, std::string> get(std::uint32_t pane_id,
                                                                                  const std::string& host);
  // Forgets the pane's connection; its `ssh` is ended in the background once nobody uses it. False
  // when the pane had none.
  bool remove(std::uint32_t pane_id);
  // Forgets every pane's connection (the end of the program).
  void remove_all();
  bool has(std::uint32_t pane_id) const;

private:
  // Lets go of a client off the calling thread: its release may wait a moment for `ssh` to leave.
  void release_in_background(std::shared_ptr<sftp::SftpClient> client);

  struct Entry {
    std::string host;
    std::shared_ptr<sftp::SftpClient> client;
  };
  Connector connect_;
  mutable std::mutex mutex_;  // guards entries_; held for map operations only
  std::unordered_map<std::uint32_t, Entry> entries_;
  lib::OwnedThreads releases_;  // last: each release ends (its `ssh` reaped) before the cache goes
};

}  // namespace bq::transfer
