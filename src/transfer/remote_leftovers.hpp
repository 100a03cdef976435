#pragma once
// Temporaries a transfer made on a server and could not remove because the connection was gone: a
// partial file of an upload, or the private folder of an scp upload. Each is remembered by host and
// path in a small file of the program's own (written whole, by rename), so it survives a restart, and
// removed at the next connection to that host. Only paths this program made are ever listed here.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "connection_backend/sftp/api.hpp"

namespace bq::transfer {

class RemoteLeftovers {
public:
  // `file` holds the list; an empty path keeps it in memory only.
  explicit RemoteLeftovers(std::filesystem::path file) : file_(std::move(file)) {}
  void remember(const std::string& host, const std::string& path);
  void forget(const std::string& host, const std::string& path);
  // What is left on `host`, oldest first.
  std::vector<std::string> on(const std::string& host) const;

private:
  struct Entry {
    std::string host, path;
  };
  std::vector<Entry> load() const;
  void save(const std::vector<Entry>& entries);
  std::filesystem::path file_;
  std::vector<Entry> memory_;  // the list when there is no file
  mutable std::mutex mutex_;   // guards the list's read-change-write
};

// Removes what `host` has left over `client`: a file, or one of our folders with its entries. Each
// path that is gone afterwards (or was already) is forgotten; one that fails stays for next time.
void sweep_leftovers(RemoteLeftovers& leftovers, const std::string& host, sftp::SftpClient& client);

// Removes a temporary over `client` after a failure; when that fails too (the connection is gone) it
// is remembered for the next connection.
void drop_or_remember(RemoteLeftovers* leftovers, const std::string& host, sftp::SftpClient& client,
                      const std::string& path);

}  // namespace bq::transfer
