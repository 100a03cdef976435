// The route of a pane of this machine: plain local copies.
#include "base/try.hpp"
#include "transfer/local_copy.hpp"
#include "transfer/route_items.hpp"
#include "transfer/routes.hpp"

namespace bq::transfer {
namespace {

// Keeps a reference to the run, so the run must outlive the route; its cancel flag goes to each
// copy.
class LocalRoute final : public FileRoute {
public:
  explicit LocalRoute(TransferRun& run) : run_(run) {}

  Result download_items(const std::vector<std::string>& paths, const std::string& save_to_dir,
                        const std::string& base_path) override {
    // is_dir follows links, so a selected link to a folder is copied as a folder tree, while links
    // inside that tree are made again as links.
    return copy_each(paths, save_to_dir, base_path, [&](const std::string& source, const std::filesystem::path& target) {
      return is_dir(source) ? copy_dir_recursive(source, target, run_.flag())
                            : local_copy_file(source, target.string(), run_.flag());
    });
  }

  Result download_file(const std::string& remote, const std::string& save_to) override {
    return local_copy_file(remote, save_to, run_.flag());
  }

  Result upload_items(const std::vector<std::string>& locals, const std::string& remote_dir) override {
    return upload_each(run_, locals, [&](const std::string& local, std::uint32_t, const std::string& name, SkippedNames&) {
      const auto target = trim_join(remote_dir, name);
      // copy_dir_into fills a folder already at the target without a make_copied_dir step for that
      // folder itself; a missing one is created through copy_dir_recursive, as in a download.
      return is_dir(local) ? copy_dir_into(local, target, run_.flag()) : local_copy_file(local, target, run_.flag());
    });
  }

  Result upload_file(const std::string& local, const std::string& remote) override {
    return local_copy_file(local, remote, run_.flag());
  }

private:
  TransferRun& run_;
};

}  // namespace

std::unique_ptr<FileRoute> local_route(TransferRun& run) { return std::make_unique<LocalRoute>(run); }

}  // namespace bq::transfer
