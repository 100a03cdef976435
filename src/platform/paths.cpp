/*
 * Works out the configuration and runtime directories from the XDG variables, with fallbacks under
 * the home directory and /tmp. An XDG value that is not an absolute path is ignored. The runtime
 * directory is checked on each call before its path is returned.
 */
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/home.hpp"

namespace bq::platform {
namespace {

// Uses lstat, so a symbolic link is judged as itself and fails the directory test, wherever it
// points.
std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return base::sys_error(fmt::format("stat {}", dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a directory", dir.string()));
  if (st.st_uid != ::getuid()) return std::unexpected(fmt::format("{} is owned by another user", dir.string()));
  // Any group or other permission bit refuses: 0700 passes, 0750 leaves 0050 and fails.
  if ((st.st_mode & 0077) != 0) return std::unexpected(fmt::format("{} is open to other users", dir.string()));
  return {};
}

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  // An entry that already exists is accepted here because the check below judges it, whoever made
  // it. The parent's error is not looked at: without a parent, this mkdir fails and reports it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::sys_error(fmt::format("mkdir {}", dir.string()));
  return check_private_dir(dir);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "brisquel";
  }
  auto home = platform::home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".config" / "brisquel";
}

std::expected<std::filesystem::path, std::string> ensure_app_config_dir() {
  auto dir = app_config_dir();
  if (!dir) return dir;
  std::error_code ec;
  // Missing parents get the default mode; only the last directory is made with 0700.
  std::filesystem::create_directories(dir->parent_path(), ec);
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) return base::sys_error(fmt::format("mkdir {}", dir->string()));
  return dir;
}

std::expected<std::filesystem::path, std::string> private_temp_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    std::filesystem::path dir(xdg);
    // An unfit XDG_RUNTIME_DIR is an error; there is no falling back to /tmp.
    if (auto ok = check_private_dir(dir); !ok) return std::unexpected(ok.error());
    return dir;
  }
  std::filesystem::path dir = fmt::format("/tmp/brisquel-{}", ::getuid());
  if (auto ok = make_private_dir(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

}  // namespace bq::platform
