// The route over the pane's built-in SFTP session, opened on first use; a new host key or a password
// is asked through the page.
#include "base/try.hpp"
#include "transfer/api.hpp"
#include "transfer/route_items.hpp"
#include "transfer/routes.hpp"

namespace bq::transfer {
namespace {

class BuiltinSftpRoute final : public FileRoute {
public:
  explicit BuiltinSftpRoute(TransferRun& run) : run_(run) {}

  Result download_items(const std::vector<std::string>& paths, const std::string& save_to_dir,
                        const std::string& base_path) override {
    // The session opens even for an empty list: a later command finds it ready.
    const auto s = BQ_TRY(session());
    const auto total = static_cast<std::uint32_t>(paths.size());
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "prefix not found"));
    return download_each(run_, paths, targets, save_to_dir,
                         [&](const std::string& remote, const std::filesystem::path& target, std::uint32_t i,
                             SkippedNames& skipped) {
                           return builtin_sftp_download_path(run_.builtin(*s, i, total), remote, target.string(), skipped);
                         });
  }

  Result download_file(const std::string& remote, const std::string& save_to) override {
    const auto s = BQ_TRY(session());
    return builtin_sftp_download_path(run_.builtin(*s, 0, 1), remote, save_to);
  }

  Result upload_items(const std::vector<std::string>& locals, const std::string& remote_dir) override {
    const auto s = BQ_TRY(session());
    const auto total = static_cast<std::uint32_t>(locals.size());
    return upload_each(run_, locals, [&](const std::string& local, std::uint32_t i, const std::string& name,
                                         SkippedNames& skipped) {
      return builtin_sftp_upload_path(run_.builtin(*s, i, total), local, trim_join(remote_dir, name), skipped);
    });
  }

  Result upload_file(const std::string& local, const std::string& remote) override {
    const auto s = BQ_TRY(session());
    return builtin_sftp_upload_path(run_.builtin(*s, 0, 1), local, remote);
  }

private:
  // What earlier transfers left on the host when their session died goes first, once one is open.
  std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> session() {
    auto s = pane_builtin_session(run_.call, *run_.target.pane_id, *run_.target.host);
    if (s && run_.leftovers) {
      for (auto& words : sweep_leftovers(*run_.leftovers, *run_.target.host, (*s)->client()))
        run_.left_in_part.push_back(std::move(words));
    }
    return s;
  }

  TransferRun& run_;
};

}  // namespace

std::unique_ptr<FileRoute> builtin_sftp_route(TransferRun& run) { return std::make_unique<BuiltinSftpRoute>(run); }

}  // namespace bq::transfer
