#pragma once
// Files and folder trees over a pane's built-in SFTP session. The walk takes its work from the end
// of a list (depth first; a folder's entries in reverse listing order), checks the pane's cancel flag
// before every item and every chunk, and stops at the first error. Every file arrives under a partial
// name and is renamed into place only when whole; a file above kStripeFrom may be spread over
// several channels of the session (stripe_channels says how many), and a large upload is synced on
// the server as it arrives, on one channel more (RemoteWriteback).
#include <cstdint>
#include <expected>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "transfer/progress.hpp"
#include "transfer/stripe_channels.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/remote_leftovers.hpp"

namespace bq::transfer {

// What every file of one item shares.
struct BuiltinTransfer {
  sftp::BuiltinSftpSession& session;
  sftp::TransferCancelFlags& flags;
  ProgressReporter& progress;
  std::uint32_t pane_id = 0;
  std::uint32_t file_index = 0;
  std::uint32_t total_files = 1;
  // Where a partial file that could not be removed (the session died) is remembered, under `host`.
  RemoteLeftovers* leftovers = nullptr;
  std::string host;
};

// Errors: "Transfer cancelled", "Builtin SFTP: {}" with the SFTP error, or the local system's text.
// A link whose target is missing is skipped; the walk goes on, then fails naming it. Names go as
// their bytes.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_upload_path(const BuiltinTransfer& t,
                                                                        const std::string& local_path,
                                                                        const std::string& remote_path);
// The same walk, noting what it skipped in `skipped` for an upload of many items to report at its end.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_upload_path(const BuiltinTransfer& t,
                                                                        const std::string& local_path,
                                                                        const std::string& remote_path,
                                                                        SkippedNames& skipped);
// Remote names that cannot be one local name, and links whose target is missing, are skipped; the
// walk goes on, then fails naming them. A link is followed to what it names, a folder too, but never into a folder above it on its path.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_download_path(const BuiltinTransfer& t,
                                                                          const std::string& remote_path,
                                                                          const std::string& local_path);
// The same walk, noting what it skipped in `skipped` for a download of many items to report at its end.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_download_path(const BuiltinTransfer& t,
                                                                          const std::string& remote_path,
                                                                          const std::string& local_path,
                                                                          SkippedNames& skipped);

}  // namespace bq::transfer
