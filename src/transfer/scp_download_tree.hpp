#pragma once
// A remote folder that scp, given it whole, failed on (a link below it leads to a folder or nowhere),
// fetched again piece by piece by the scp route into a local folder of its staging area: each folder
// that holds such links is made here and its other entries go to scp, several to one run; a link to a
// folder is followed as the SFTP routes follow it, but never into a folder above it on its path (its
// files come on that folder's own way); a link that leads nowhere is left out and named in `skipped`.
// Any failure of scp is then one of its own, and ends the fetch with scp's words.
#include <expected>
#include <filesystem>
#include <string>

#include "transfer/remote_folder_links.hpp"
#include "transfer/scp_upload.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {

// `remote` as `folder` describes it, into `into` (made here; its parent is there). `run` gives the
// host, the pane, the item's place and the cancel flag of every scp.
[[nodiscard]] std::expected<void, std::string> scp_download_tree(const ScpUploadRun& run, const std::string& remote,
                                                                 const RemoteFolder& folder,
                                                                 const std::filesystem::path& into,
                                                                 SkippedNames& skipped);

}  // namespace bq::transfer
