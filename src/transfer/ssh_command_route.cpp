// The route of SSH commands: scp children, each download staged beside its target and each upload
// staged beside its target on the host, a few uploads at once.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "base/try.hpp"
#include "settings/api.hpp"
#include "transfer/copy_sizes.hpp"
#include "transfer/dangling_links.hpp"
#include "transfer/decided_target.hpp"
#include "transfer/remote_folder_links.hpp"
#include "transfer/scp_download_tree.hpp"
#include "transfer/route_items.hpp"
#include "transfer/routes.hpp"
#include "transfer/scp_runner.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

// The regular files at or below the remote entry with their sizes when the copy began: what the
// copy must at least come to; none when the host cannot tell or the command was cancelled.
std::optional<FileSizes> remote_sizes(const std::string& host, const std::string& remote, const std::atomic<bool>* stop) {
  return remote_sizes_if_answered(host, remote_dirname(remote), remote_basename(remote), stop);
}

// Without the sizes to expect, scp's word that it is done is all there is.
std::expected<void, std::string> check_download(const std::optional<FileSizes>& want, const fs::path& copied, const std::string& remote) {
  if (!want) return {};
  return check_copy(*want, BQ_TRY(local_file_sizes(copied)), remote_basename(remote));
}

// N of the parallel scp uploads: 0 counts as 1, at most 8.
std::size_t max_parallel(lib::CallContext& c) {
  const auto n = c.state<settings::SettingsState>().read([](const settings::AppSettings& s) { return s.transfer_max_parallel; });
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, 8));
}

// What this route answers, as the page shows it: scp's and the host's words keep their lines, with
// no line break trailing and no control character raw.
Result shown(Result r) {
  if (!r) return std::unexpected(base::message_lines(r.error()));
  return r;
}

struct PendingScpUpload {
  std::string local_path;
  std::uint32_t file_index = 0;
  std::string target_path;
};

class SshCommandRoute final : public FileRoute {
public:
  explicit SshCommandRoute(TransferRun& run) : run_(run), host_(*run.target.host), pane_id_(*run.target.pane_id) {}

  Result download_items(const std::vector<std::string>& paths, const std::string& save_to_dir,
                        const std::string& base_path) override {
    return shown(download_all(paths, save_to_dir, base_path));
  }

  Result download_file(const std::string& remote, const std::string& save_to) override {
    return shown(download_one(remote, save_to));
  }

  Result upload_items(const std::vector<std::string>& locals, const std::string& remote_dir) override {
    return shown(upload_all(locals, remote_dir));
  }

  Result upload_file(const std::string& local, const std::string& remote) override {
    return shown(scp_upload_file(run_.scp(0, 1), absolute_local(local), remote));
  }

private:
  Result download_all(const std::vector<std::string>& paths, const std::string& save_to_dir, const std::string& base_path) {
    const auto total = static_cast<std::uint32_t>(paths.size());
    base::diag("sftp_download_items_impl", fmt::format("START: {} files", total));
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "strip_prefix failed: prefix not found"));
    bool failed = false;
    auto r = download_each(run_, paths, targets, save_to_dir,
                           [&](const std::string& remote, const fs::path& target, std::uint32_t i, SkippedNames& skipped) {
                             base::diag("sftp_download_items_impl", fmt::format("File {}/{}: {}", i + 1, total, remote));
                             auto entry = download_entry(remote, target, i, total, skipped);
                             failed = !entry;
                             return entry;
                           });
    if (!failed && !(!r && r.error() == kCancelled)) base::diag("sftp_download_items_impl", "COMPLETE");
    return r;
  }

  // One file, without progress: staged in a private folder beside `save_to`, placed only when scp
  // ended with 0.
  Result download_one(const std::string& remote, const std::string& save_to) {
    const fs::path target(absolute_local(save_to));
    const auto decided = BQ_TRY(decide_local_target(target));
    const auto want = remote_sizes(host_, remote, run_.flag());
    Staging staging;
    const auto stage = BQ_TRY(staging.make(target.has_parent_path() ? target.parent_path() : fs::path(".")));
    const fs::path staged = stage / "file";
    const auto cmd = BQ_TRY(scp_download_command(host_, remote, staged.string(), false));
    auto r = run_pane_child(cmd, run_.child());
    if (!r && r.error() == kCancelled) return std::unexpected(r.error());
    if (!r) return std::unexpected(fmt::format("Failed to execute scp download: {}", r.error()));
    if (!r->ok) {
      std::string err = base::message_lines(r->err);
      if (err.empty()) err = "scp ended with an error and said nothing";
      return std::unexpected(fmt::format("SCP download failed: {}", err));
    }
    if (run_.cancelled()) return std::unexpected(std::string(kCancelled));
    CHECK_OK(check_download(want, staged, remote));
    return place_download(staged, target, decided);
  }

  // Folders one after another; files up to the setting's number at once, after the folders.
  Result upload_all(const std::vector<std::string>& locals, const std::string& remote_dir) {
    const auto total = static_cast<std::uint32_t>(locals.size());
    const auto n = max_parallel(run_.call);
    std::vector<PendingScpUpload> pending;
    const auto step = [&](const std::string& local, std::uint32_t i, const std::string& name,
                          SkippedNames& skipped) -> Result {
      const auto target = trim_join(remote_dir, name);
      if (is_dir(local)) return scp_upload_tree(run_.scp(i, total), absolute_local(local), target, skipped);
      if (is_dangling_link(local)) skipped.skip_link(local);
      else pending.push_back({local, i, target});
      return {};
    };
    return upload_each(run_, locals, step, [&]() -> Result {
      if (pending.empty()) return {};
      return upload_parallel(pending, total, n);
    });
  }

  // One entry of the download: staged first, placed only when scp ended with 0.
  Result download_entry(const std::string& remote, const fs::path& target, std::uint32_t index, std::uint32_t total,
                        SkippedNames& skipped) {
    const auto want = remote_sizes(host_, remote, run_.flag());
    const std::uint64_t size = want ? total_size(*want) : 0;
    base::diag("sftp_download_items_impl", fmt::format("File size: {} bytes", size));
    CHECK_OK(make_parents(target));
    // Which file a file's download writes over is decided now, before scp begins.
    const auto decided = BQ_TRY(decide_local_target(target));
    const auto dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Staging staging;
    const auto stage = BQ_TRY(staging.make(dir));
    base::diag("sftp_download_items_impl", fmt::format("Executing scp for: {} -> {}", remote, dir.string()));
    const auto cmd = BQ_TRY(scp_download_command(host_, remote, absolute_local(stage.string()), true));
    auto ran = run_scp_with_progress(run_.progress, cmd, {pane_id_, index, total, remote, size, run_.flag()},
                                     run_.call.state<TransferRegistry>());
    // A cancel that came while scp was being registered did not end it: its copy stays in the stage.
    if (run_.cancelled()) return std::unexpected(std::string(kCancelled));
    const fs::path copied = stage / remote_basename(remote);
    if (!ran) {
      const auto folder = BQ_TRY(after_link_failure(ran, remote));
      // The entry itself a link that leads nowhere: nothing came, nothing is placed.
      if (folder.dangling) {
        skipped.skip_link(remote);
        return {};
      }
      std::error_code ec;
      fs::remove_all(copied, ec);  // what scp made of it before it gave up
      CHECK_OK(scp_download_tree(run_.scp(index, total), remote, folder, copied, skipped));
    }
    CHECK_OK(check_download(want, copied, remote));
    return place_download(copied, target, decided);
  }

  // scp fails a folder that holds a link to a folder or one that leads nowhere (and places none of
  // it), and an entry that is such a link. Its failure stands unless the host shows such links there;
  // then the entry as the host describes it, to be fetched piece by piece.
  std::expected<RemoteFolder, std::string> after_link_failure(const Result& ran, const std::string& remote) {
    if (ran.error() == kCancelled) return std::unexpected(ran.error());
    auto folder = remote_folder(host_, remote_dirname(remote), remote_basename(remote), run_.flag());
    if (run_.cancelled()) return std::unexpected(std::string(kCancelled));
    if (!folder) {
      base::diag("scp_link_check", fmt::format("The links below {} could not be listed: {}",
                                               base::one_line(remote), base::one_line(folder.error())));
      return std::unexpected(ran.error());
    }
    if (!folder->dangling && !folder->holds_links()) return std::unexpected(ran.error());
    return std::move(*folder);
  }

  // Up to `n` scp runs at once; a pending file does not start after a cancel. Every file is tried;
  // the answer is the error of the failure that ended first.
  Result upload_parallel(const std::vector<PendingScpUpload>& pending, std::uint32_t total, std::size_t n) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards first_error and skipped
    std::optional<std::string> first_error;
    bool skipped = false;
    auto worker = [&] {
      for (auto i = next++; i < pending.size(); i = next++) {
        if (run_.cancelled()) {
          std::lock_guard lock(mutex);
          skipped = true;
          continue;
        }
        const auto& p = pending[i];
        auto r = scp_upload_file(run_.scp(p.file_index, total), absolute_local(p.local_path), p.target_path);
        if (!r) {
          std::lock_guard lock(mutex);
          if (!first_error) first_error = r.error();
        }
      }
    };
    {
      std::vector<std::jthread> workers;
      for (std::size_t k = 0; k < std::min(n, pending.size()); ++k) workers.emplace_back(worker);
    }
    if (first_error) return std::unexpected(*first_error);
    if (skipped || run_.cancelled()) return std::unexpected(std::string(kCancelled));
    return {};
  }

  TransferRun& run_;
  std::string host_;
  std::uint32_t pane_id_;
};

}  // namespace

std::unique_ptr<FileRoute> ssh_command_route(TransferRun& run) { return std::make_unique<SshCommandRoute>(run); }

}  // namespace bq::transfer
