/*
 * Works out and checks where downloads go, copies with child `cp` processes, and moves finished
 * entries onto their targets. A single file is first copied into a fresh staging folder beside its
 * target and put over it only after `cp` succeeds, so a failed or cancelled `cp` leaves the old
 * file alone. A tree is walked where the target folder exists, and a missing folder is handed
 * whole to one `cp -rp`. A cancelled child is reported as the bare text "Transfer cancelled",
 * without the step's sentence around it.
 */
#include "transfer/local_steps.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/utf8.hpp"
#include "base/try.hpp"
#include "platform/spawn.hpp"
#include "transfer/download_placement.hpp"
#include "transfer/local_copy.hpp"
#include "transfer/progress.hpp"
#include "transfer/wsl_path.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

// Matches whole components only: "a/../b" has one, "a..b" has none. The `<=` also admits the empty
// piece at the end of the path, after which `at` is size + 1 and the loop ends.
bool has_dotdot(std::string_view path) {
  for (std::size_t at = 0; at <= path.size();) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// The first path without a target fails the whole list. On success the targets keep the order of
// `paths`, one for each.
std::expected<std::vector<fs::path>, std::string> download_targets(const std::vector<std::string>& paths,
                                                                   const std::string& save_to_dir,
                                                                   const std::string& base_path,
                                                                   std::string_view prefix_error) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    auto target = download_target(save_to_dir, p, base_path);
    if (!target) {
      // Only picks the wording once download_target has refused the path; it refuses nothing
      // itself.
      if (has_dotdot(p)) return std::unexpected(fmt::format("Path escapes the target folder: {}", p));
      return std::unexpected(std::string(prefix_error));
    }
    out.push_back(std::move(*target));
  }
  return out;
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Result make_parents(const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("create_dir_all failed: {}", base::os_error_text(ec)));
  return {};
}

// Both sentences are runtime format strings that take the detail at their "{}", so a stray brace
// in one would make fmt throw.
Result run_checked(const Argv& argv, std::string_view start_error, std::string_view exit_error, const PaneChildRun& run) {
  auto r = run_pane_child(argv, run);
  // Compared by its exact text, so this must stay equal to the wording run_pane_child gives for a
  // cancel.
  if (!r && r.error() == "Transfer cancelled") return std::unexpected(r.error());
  if (!r) return std::unexpected(fmt::format(fmt::runtime(start_error), r.error()));
  if (!r->ok) {
    const auto err = base::decode_lossy(r->err);
    return std::unexpected(fmt::format(fmt::runtime(exit_error), err));
  }
  return {};
}

// When no absolute form can be had the path comes back as given, and then only the "--" in the
// callers' argv keeps it from reading as an option.
std::string absolute_local(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  return ec ? path : abs.string();
}

Result wsl_copy(const std::string& from, const std::string& to, bool recursive, const CpWords& words,
                const PaneChildRun& run) {
  Argv argv = {"cp"};
  if (recursive) argv.push_back("-rp");
  argv.insert(argv.end(), {"--", absolute_local(local_path_for_wsl(from)), absolute_local(local_path_for_wsl(to))});
  return run_checked(argv, words.start_error, words.exit_error, run);
}

Result wsl_copy_file(const std::string& from, const std::string& to, bool preserve, const CpWords& words,
                     const PaneChildRun& run) {
  // Resolved before staging, so the staging folder lies beside the file that is really written
  // over and the last step can be a rename within one filesystem.
  const fs::path target = BQ_TRY(written_over_path(absolute_local(local_path_for_wsl(to))));
  Staging staging;
  const auto stage = BQ_TRY(staging.make(target.has_parent_path() ? target.parent_path() : fs::path(".")));
  const fs::path staged = stage / "file";
  Argv argv = {"cp"};
  if (preserve) argv.push_back("-p");
  argv.insert(argv.end(), {"--", absolute_local(local_path_for_wsl(from)), staged.string()});
  CHECK_OK(run_checked(argv, words.start_error, words.exit_error, run));
  // A cancel that came too late to end `cp` still keeps its copy from the target.
  if (run.cancel && run.cancel->load()) return std::unexpected(std::string("Transfer cancelled"));
  // rename(2) refuses to put a file in a folder's place, where `mv` would move it into the folder.
  return put_over(staged, target);
}

Result wsl_copy_upload(const std::string& local, const std::string& target, const PaneChildRun& run) {
  return wsl_copy_file(local, target, false, {"Failed to copy file to WSL: {}", "WSL cp upload failed: {}"}, run);
}

Result wsl_copy_download(const std::string& source, const std::string& local, const PaneChildRun& run) {
  return wsl_copy_file(source, local, false, {"Failed to copy file from WSL: {}", "WSL cp download failed: {}"}, run);
}

std::expected<std::vector<std::pair<std::string, bool>>, std::string> folder_entries(const std::string& dir) {
  std::error_code ec;
  std::vector<std::pair<std::string, bool>> out;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // The entry's own type, links not followed: a link to a folder gives false.
    out.emplace_back(it->path().filename().string(), it->symlink_status(kind).type() == fs::file_type::directory);
  }
  if (ec) return std::unexpected(fmt::format("Failed to read local directory: {}", base::os_error_text(ec)));
  return out;
}

Result wsl_copy_tree(const std::string& from, const std::string& to, const WslTreeCopy& how) {
  const auto* cancel = how.run.cancel;
  if (cancel && cancel->load()) return std::unexpected(std::string("Transfer cancelled"));
  const auto source = local_path_for_wsl(from);
  if (!is_dir(source)) return wsl_copy_file(from, to, how.preserve_files, how.file, how.run);
  // `cp -rp` must not see an existing folder at `to`: it would copy /a/x onto /b/x as /b/x/x
  // instead of merging.
  if (!is_dir(local_path_for_wsl(to))) return wsl_copy(from, to, true, how.folder, how.run);
  for (const auto& [name, folder] : BQ_TRY(folder_entries(source))) {
    const auto child_from = source + "/" + name, child_to = local_path_for_wsl(to) + "/" + name;
    // Files and links skip the recursive call, whose is_dir follows links and would walk into a
    // linked folder.
    if (folder) CHECK_OK(wsl_copy_tree(child_from, child_to, how));
    else if (cancel && cancel->load()) return std::unexpected(std::string("Transfer cancelled"));
    else CHECK_OK(wsl_copy_file(child_from, child_to, how.preserve_files, how.file, how.run));
  }
  return {};
}

Result move_into_place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Links are not followed on either side, so a link to a folder at `to` does not count as a
  // folder to merge into.
  const auto from_st = fs::symlink_status(from, ec);
  const auto to_st = fs::symlink_status(to, ec);
  if (fs::is_directory(from_st) && fs::is_directory(to_st)) {
    // Names first: entries renamed away while the folder is read may be seen again or missed.
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(from, ec)) names.push_back(e.path().filename());
    if (ec) return std::unexpected(base::os_error_text(ec));
    // A failure midway leaves the earlier entries moved, and the emptied `from` folder stays
    // behind on success.
    for (const auto& name : names) CHECK_OK(move_into_place(from / name, to / name));
    return {};
  }
  // A folder is never given up for a file: rename(2) refuses it, and so does this.
  if (fs::is_regular_file(from_st)) return put_over(from, BQ_TRY(written_over_path(to)));
  // Reached by a folder with no folder at `to`, which moves whole in one rename, and by a link,
  // which moves as itself. A missing `from` also ends here and gets its error from the rename.
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(base::os_error_at(to.string(), ec));
  return {};
}

// mkdtemp fills in the X's in place and makes the folder for this user alone. path_ is set only on
// success, and only the last folder made is remembered for removal, so call this once per object.
std::expected<fs::path, std::string> Staging::make(const fs::path& dir) {
  std::string tmpl = (dir / ".brisquel-stage-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return std::unexpected(base::os_error_at(dir.string(), errno));
  path_ = tmpl;
  return path_;
}

Staging::~Staging() {
  // Errors of the removal are dropped, as a destructor cannot return them.
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// "a/b/" gives "b" and a bare "b" gives itself; "/" gives an empty string.
std::string remote_basename(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// "/a/b/" gives "/a", "/a" gives "/", and "a" gives ".".
std::string remote_dirname(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  // A lone "~" or "~name" is itself a home folder, so it is kept; "." would name the current
  // folder instead.
  if (slash == std::string_view::npos) return path.starts_with('~') ? std::string(path) : std::string(".");
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace bq::transfer
