#pragma once
// Uploads of the scp route that never leave a partial file or folder under the real name. Each entry
// is copied into a private folder made beside its target (`mkdir`, a fresh hidden name, so never a
// user's), then moved over the target by one remote command once scp ended with 0; a failure or a
// cancel removes that folder; it is listed from its making until it is gone, so one that a quit or an
// unreachable host left is removed at the next connection. A file there is written over in place
// (transfer/remote_fill), the file decided on before scp starts; a fill that failed after it began
// keeps the folder, unlisted, and its answer says which file was written over only in part and where
// the whole new copy is. A folder is never replaced by a file.
// Folders merge into folders that are there, at every depth, as the SFTP routes do.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "transfer/progress.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/remote_leftovers.hpp"
#include "transfer/transfer_registry.hpp"

namespace bq::transfer {

struct ScpUploadRun {
  ProgressReporter& progress;
  TransferRegistry& registry;  // where each scp is registered for cancel_transfer
  std::string host;
  std::uint32_t pane_id = 0;
  std::uint32_t file_index = 0;
  std::uint32_t total_files = 1;
  const std::atomic<bool>* cancel = nullptr;  // the command's flag; checked before every step
  RemoteLeftovers* leftovers = nullptr;
};

// One file to `target`; "Is a directory" when a folder is there.
[[nodiscard]] std::expected<void, std::string> scp_upload_file(const ScpUploadRun& run, const std::string& local,
                                                               const std::string& target);
// A file, or a folder tree merged into what is at `target`. A new folder goes to scp whole, unless a
// link below it leads nowhere or to a folder (scp would fail and place none of it): that folder is
// made here and filled entry by entry, a link to a folder followed as a folder (never into one above
// it on its path) and a link that leads nowhere left out and noted in `skipped`.
[[nodiscard]] std::expected<void, std::string> scp_upload_tree(const ScpUploadRun& run, const std::string& local,
                                                               const std::string& target, SkippedNames& skipped);

// Tidies over ssh what earlier uploads left on `host`: a kept copy of a fill that failed half way
// first finishes that fill (into the file decided on when its upload began), then what is left is
// removed; each is forgotten once gone. Gives the words for each file whose fill could not be
// finished, and where its whole new copy is.
[[nodiscard]] std::vector<std::string> sweep_leftovers_over_ssh(RemoteLeftovers& leftovers, const std::string& host);

}  // namespace bq::transfer
