/*
 * Finds config files below a directory with one recursive walk, which either reports the first
 * error or gives up quietly on the directory where it occurs and goes on with its siblings.
 * Results are appended to the caller's list.
 */
#include "ssh_hosts/config_read.hpp"


#include <fmt/format.h>


namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// One walk for both forms: `strict` stops at the first error, otherwise errors are skipped.
std::expected<void, std::string> walk(const fs::path& directory, std::vector<fs::path>& files, bool strict) {
  std::error_code ec;
  // The link itself is tested, so a dangling link counts as existing and then fails to open, while
  // a missing directory is no error.
  if (!fs::exists(fs::symlink_status(directory, ec))) return {};
  fs::directory_iterator it(directory, ec);
  if (ec) {
    if (!strict) return {};
    return std::unexpected(fmt::format("Failed to read dir {}: {}", directory.string(), ec.message()));
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      if (!strict) return {};
      return std::unexpected(fmt::format("Failed to read dir entry: {}", ec.message()));
    }
    const auto& entry = *it;
    std::error_code type_ec;
    // is_directory follows links, so the second test is what keeps the walk out of linked
    // directories and their loops.
    const bool real_dir = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
    const auto name = entry.path().filename().string();
    if (real_dir) {
      if (name.starts_with('.')) continue;
      if (auto sub = walk(entry.path(), files, strict); !sub) return sub;
    } else if (name == "config") {
      files.push_back(entry.path());
    }
  }
  // A failed increment turns the iterator into the end, so the loop stops before its own check;
  // the error is caught here.
  if (ec && strict) return std::unexpected(fmt::format("Failed to read dir entry: {}", ec.message()));
  return {};
}

}  // namespace

std::expected<void, std::string> find_config_files(const fs::path& directory, std::vector<fs::path>& files) {
  return walk(directory, files, true);
}

void collect_config_files(const fs::path& directory, std::vector<fs::path>& files) {
  (void)walk(directory, files, false);
}

}  // namespace bq::ssh_hosts
