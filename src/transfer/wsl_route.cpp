// The route of a pane of this machine seen through the WSL-style shell: `cp` children that the pane's
// cancel ends.
#include <fmt/format.h>

#include "base/try.hpp"
#include "transfer/route_items.hpp"
#include "transfer/routes.hpp"

namespace bq::transfer {
namespace {

// Holds no state but a reference to the command's run, which must outlive the route. Each copy
// takes a new run_.child(), and all of these point at the run's one cancel flag, so a cancel
// during one item also reaches the copies after it.
class WslRoute final : public FileRoute {
public:
  explicit WslRoute(TransferRun& run) : run_(run) {}

  Result download_items(const std::vector<std::string>& paths, const std::string& save_to_dir,
                        const std::string& base_path) override {
    return copy_each(paths, save_to_dir, base_path, [&](const std::string& source, const std::filesystem::path& target) {
      // The doubled braces come out of this format as a plain {}, leaving a slot for the failure
      // text: source "/a/b" gives "WSL cp failed for /a/b: {}".
      const CpWords words{"wsl cp failed: {}", fmt::format("WSL cp failed for {}: {{}}", source)};
      return wsl_copy_tree(source, target.string(), {words, words, true, run_.child()});
    });
  }

  Result download_file(const std::string& remote, const std::string& save_to) override {
    return wsl_copy_download(remote, save_to, run_.child());
  }

  Result upload_items(const std::vector<std::string>& locals, const std::string& remote_dir) override {
    return upload_each(run_, locals, [&](const std::string& local, std::uint32_t, const std::string& name, SkippedNames&) {
      const auto target = trim_join(remote_dir, name);
      return is_dir(local) ? upload_dir(local, target) : wsl_copy_upload(local, target, run_.child());
    });
  }

  Result upload_file(const std::string& local, const std::string& remote) override {
    return wsl_copy_upload(local, remote, run_.child());
  }

private:
  // Takes the target by value so that it can strip trailing slashes: "/home/me/docs//" becomes
  // "/home/me/docs", while "/" alone stays, since the loop stops at one character.
  Result upload_dir(const std::string& local, std::string target) const {
    while (target.size() > 1 && target.ends_with('/')) target.pop_back();
    return wsl_copy_tree(local, target,
                         {{"Failed to copy directory to WSL: {}", "WSL cp -r upload failed: {}"},
                          {"Failed to copy file to WSL: {}", "WSL cp upload failed: {}"},
                          false,
                          run_.child()});
  }

  TransferRun& run_;
};

}  // namespace

std::unique_ptr<FileRoute> wsl_route(TransferRun& run) { return std::make_unique<WslRoute>(run); }

}  // namespace bq::transfer
