#pragma once
// Uploads and downloads of files and folder trees over a pane's external SFTP connection. Files are
// written under a partial name and renamed into place only when whole, so a failure or a cancel
// never leaves a truncated file under the real name. Trees stop at the pane's cancel flag.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "transfer/external_sftp_connections.hpp"
#include "transfer/progress.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/remote_leftovers.hpp"

namespace bq::transfer {

// What every call of one transfer command shares.
struct ExternalTransfer {
  ExternalSftpConnections& connections;
  ProgressReporter& progress;
  const std::atomic<bool>* cancel = nullptr;  // the command's registered flag
  std::string host;
  std::uint32_t pane_id = 0;
  std::uint32_t file_index = 0;
  std::uint32_t total_files = 1;
  RemoteLeftovers* leftovers = nullptr;  // where a partial file that could not be removed is remembered
};

[[nodiscard]] std::expected<void, std::string> sftp_upload_file_with_progress(const ExternalTransfer& t,
                                                                              const std::string& local_path,
                                                                              const std::string& remote_path);
[[nodiscard]] std::expected<void, std::string> sftp_upload_dir_recursive(const ExternalTransfer& t,
                                                                         const std::string& local_path,
                                                                         const std::string& remote_path);
// The same walk, noting the links it skipped in `skipped` for an upload of many items to report at its end.
[[nodiscard]] std::expected<void, std::string> sftp_upload_dir_recursive(const ExternalTransfer& t,
                                                                         const std::string& local_path,
                                                                         const std::string& remote_path,
                                                                         SkippedNames& skipped);
[[nodiscard]] std::expected<void, std::string> sftp_download_file_with_progress(const ExternalTransfer& t,
                                                                                const std::string& remote_path,
                                                                                const std::string& local_path);
// Remote names that cannot be one local name are skipped; the walk goes on, then fails naming them.
[[nodiscard]] std::expected<void, std::string> sftp_download_dir_recursive(const ExternalTransfer& t,
                                                                           const std::string& remote_path,
                                                                           const std::string& local_path);
// The same walk, noting what it skipped in `skipped` for a download of many items to report at its end.
[[nodiscard]] std::expected<void, std::string> sftp_download_dir_recursive(const ExternalTransfer& t,
                                                                           const std::string& remote_path,
                                                                           const std::string& local_path,
                                                                           SkippedNames& skipped);

}  // namespace bq::transfer
