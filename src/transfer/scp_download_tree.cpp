/*
 * Walks a remote folder depth first and mirrors it locally, listing over ssh only the folders it
 * must open itself. Folders to open are entered during the loop over a folder's entries, while the
 * other entries are gathered and handed to scp after it. The first error unwinds the whole walk,
 * and what was already fetched stays in place.
 */
#include "transfer/scp_download_tree.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "transfer/local_steps.hpp"
#include "transfer/scp_runner.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using Kind = RemoteFolderEntry::Kind;

// Sources per scp run: one login for many entries, and a command line far below the system's limit.
constexpr std::size_t kSourcesPerRun = 64;

class TreeFetch {
public:
  TreeFetch(const ScpUploadRun& run, SkippedNames& skipped) : run_(run), skipped_(skipped) {}

  Result folder(const std::string& remote, const RemoteFolder& f, const fs::path& into) {
    if (cancelled()) return std::unexpected(std::string("Transfer cancelled"));
    std::error_code ec;
    // `create_directory` returns false without an error when the folder is already there, so only
    // a set `ec` ends the fetch.
    if (!fs::create_directory(into, ec) && ec) return std::unexpected(base::os_error_text(ec.value()));
    above_.push_back(f.real);
    std::vector<std::string> whole;
    for (const auto& e : f.entries) {
      const auto path = join_remote(remote, e.name);
      if (skipped_.skip(path, e.name)) continue;
      if (e.kind == Kind::Dangling) {
        skipped_.skip_link(path);
      } else if (e.kind == Kind::FolderLink) {
        // With /a and /a/b entered, a link to /a is passed over without being named in `skipped_`.
        // A link with an empty target can't be compared and is entered.
        if (e.target.empty() || std::ranges::find(above_, e.target) == above_.end()) CHECK_OK(descend(path, into / e.name));
      } else if (e.kind == Kind::Folder && e.holds_links) {
        CHECK_OK(descend(path, into / e.name));
      } else {
        whole.push_back(path);
      }
    }
    CHECK_OK(fetch(whole, into));
    // Only folders still open count as above, so two sibling links to one folder are both fetched.
    above_.pop_back();
    return {};
  }

private:
  bool cancelled() const { return run_.cancel && run_.cancel->load(); }

  Result descend(const std::string& remote, const fs::path& into) {
    if (cancelled()) return std::unexpected(std::string("Transfer cancelled"));
    auto f = remote_folder(run_.host, remote_dirname(remote), remote_basename(remote), run_.cancel);
    // Asked before `f` is looked at, so a listing cut short by a cancel is reported as cancelled,
    // not as unreadable.
    if (cancelled()) return std::unexpected(std::string("Transfer cancelled"));
    if (!f) return std::unexpected(fmt::format("Cannot read the folder {}: {}", remote, f.error()));
    if (!f->folder) return std::unexpected(fmt::format("Cannot read the folder {}: it is not a folder any more", remote));
    return folder(remote, *f, into);
  }

  Result fetch(const std::vector<std::string>& sources, const fs::path& into) {
    // 150 sources make runs of 64, 64 and 22; none make no run. Progress shows each run under its
    // first source.
    for (std::size_t at = 0; at < sources.size(); at += kSourcesPerRun) {
      if (cancelled()) return std::unexpected(std::string("Transfer cancelled"));
      const std::vector<std::string> part(sources.begin() + static_cast<std::ptrdiff_t>(at),
                                          sources.begin() + static_cast<std::ptrdiff_t>(std::min(at + kSourcesPerRun, sources.size())));
      const auto cmd = BQ_TRY(scp_download_into_command(run_.host, part, into.string()));
      CHECK_OK(run_scp_with_progress(run_.progress, cmd,
                                     {run_.pane_id, run_.file_index, run_.total_files, part.front(), 0, run_.cancel},
                                     run_.registry));
    }
    return {};
  }

  const ScpUploadRun& run_;
  SkippedNames& skipped_;
  std::vector<std::string> above_;  // the real paths of the folders entered on the way here
};

}  // namespace

Result scp_download_tree(const ScpUploadRun& run, const std::string& remote, const RemoteFolder& folder,
                         const fs::path& into, SkippedNames& skipped) {
  return TreeFetch(run, skipped).folder(remote, folder, into);
}

}  // namespace bq::transfer
