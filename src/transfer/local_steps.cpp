#include "transfer/local_steps.hpp"

#include <stdlib.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/utf8.hpp"
#include "platform/spawn.hpp"
#include "transfer/download_placement.hpp"
#include "transfer/local_copy.hpp"
#include "transfer/progress.hpp"
#include "transfer/wsl_path.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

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

std::expected<std::vector<fs::path>, std::string> download_targets(const std::vector<std::string>& paths,
                                                                   const std::string& save_to_dir,
                                                                   const std::string& base_path,
                                                                   std::string_view prefix_error) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    auto target = download_target(save_to_dir, p, base_path);
    if (!target) {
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

Result run_checked(const Argv& argv, std::string_view start_error, std::string_view exit_error) {
  auto r = platform::run_capture(argv);
  if (!r) return std::unexpected(fmt::format(fmt::runtime(start_error), r.error()));
  if (!r->status.success()) {
    const auto err = base::decode_lossy(r->err);
    return std::unexpected(fmt::format(fmt::runtime(exit_error), err));
  }
  return {};
}

std::string absolute_local(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  return ec ? path : abs.string();
}

Result wsl_copy(const std::string& from, const std::string& to, bool recursive, std::string_view start_error,
                std::string_view exit_error) {
  Argv argv = {"cp"};
  if (recursive) argv.push_back("-rp");
  argv.insert(argv.end(), {"--", absolute_local(local_path_for_wsl(from)), absolute_local(local_path_for_wsl(to))});
  return run_checked(argv, start_error, exit_error);
}

Result wsl_copy_upload(const std::string& local, const std::string& target) {
  return wsl_copy(local, target, false, "Failed to copy file to WSL: {}", "WSL cp upload failed: {}");
}

Result wsl_copy_download(const std::string& source, const std::string& local) {
  return wsl_copy(source, local, false, "Failed to copy file from WSL: {}", "WSL cp download failed: {}");
}

Result move_into_place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const auto from_st = fs::symlink_status(from, ec);
  const auto to_st = fs::symlink_status(to, ec);
  if (fs::is_directory(from_st) && fs::is_directory(to_st)) {
    // Names first: entries renamed away while the folder is read may be seen again or missed.
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(from, ec)) names.push_back(e.path().filename());
    if (ec) return std::unexpected(base::os_error_text(ec));
    for (const auto& name : names) CHECK_OK(move_into_place(from / name, to / name));
    return {};
  }
  if (fs::is_directory(to_st) && !fs::is_directory(from_st)) fs::remove_all(to, ec);
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(base::os_error_text(ec));
  return {};
}

std::expected<fs::path, std::string> Staging::make(const fs::path& dir) {
  std::string tmpl = (dir / ".brisquel-stage-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return std::unexpected(base::os_error_text(errno));
  path_ = tmpl;
  return path_;
}

Staging::~Staging() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string remote_basename(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace bq::transfer
