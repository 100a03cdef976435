// The route over the pane's external SFTP connection (an `ssh -s … sftp` child).
#include "base/try.hpp"
#include "transfer/route_items.hpp"
#include "transfer/routes.hpp"

namespace bq::transfer {
namespace {

// Adapts the external SFTP functions to FileRoute. Lists of items go through download_each and
// upload_each, which call back with an item's index, while the single-file calls report themselves
// as item 0 of 1. Only a reference is kept, so the TransferRun must outlive the route.
class ExternalSftpRoute final : public FileRoute {
public:
  explicit ExternalSftpRoute(TransferRun& run) : run_(run) {}

  Result download_items(const std::vector<std::string>& paths, const std::string& save_to_dir,
                        const std::string& base_path) override {
    const auto total = static_cast<std::uint32_t>(paths.size());
    // All targets are worked out before the first fetch, so an error here ends the command with
    // nothing downloaded.
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "prefix not found"));
    return download_each(run_, paths, targets, save_to_dir,
                         [&](const std::string& remote, const std::filesystem::path& target, std::uint32_t i,
                             SkippedNames& skipped) {
                           // Plain files come this way too, since the tree walk passes whatever is
                           // not a directory to the file download.
                           return sftp_download_dir_recursive(run_.external(i, total), remote, target.string(), skipped);
                         });
  }

  Result download_file(const std::string& remote, const std::string& save_to) override {
    return sftp_download_file_with_progress(run_.external(0, 1), remote, save_to);
  }

  Result upload_items(const std::vector<std::string>& locals, const std::string& remote_dir) override {
    const auto total = static_cast<std::uint32_t>(locals.size());
    return upload_each(run_, locals, [&](const std::string& local, std::uint32_t i, const std::string& name,
                                         SkippedNames& skipped) {
      return sftp_upload_dir_recursive(run_.external(i, total), local, join_remote(remote_dir, name), skipped);
    });
  }

  Result upload_file(const std::string& local, const std::string& remote) override {
    // `remote` is the full destination path here, whereas upload_items joins each item's name to
    // the folder.
    return sftp_upload_file_with_progress(run_.external(0, 1), local, remote);
  }

private:
  TransferRun& run_;
};

}  // namespace

std::unique_ptr<FileRoute> external_sftp_route(TransferRun& run) { return std::make_unique<ExternalSftpRoute>(run); }

}  // namespace bq::transfer
