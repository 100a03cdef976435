#include "ssh_hosts/config_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "connection_backend/ssh_config/config_text.hpp"
#include "platform/unique_fd.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// One walk for both forms: `strict` stops at the first error, otherwise errors are skipped.
std::expected<void, std::string> walk(const fs::path& directory, std::vector<fs::path>& files, bool strict) {
  std::error_code ec;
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
    const bool real_dir = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
    const auto name = entry.path().filename().string();
    if (real_dir) {
      if (name.starts_with('.')) continue;
      if (auto sub = walk(entry.path(), files, strict); !sub) return sub;
    } else if (name == "config") {
      files.push_back(entry.path());
    }
  }
  if (ec && strict) return std::unexpected(fmt::format("Failed to read dir entry: {}", ec.message()));
  return {};
}

}  // namespace

std::expected<std::string, ReadError> read_config_text(const fs::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    return std::unexpected(ReadError{os_text(err), err});
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return std::unexpected(ReadError{os_text(err), err});
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!connection_backend::is_valid_utf8(text)) {
    return std::unexpected(ReadError{"stream did not contain valid UTF-8", -1});
  }
  return text;
}

std::expected<void, std::string> find_config_files(const fs::path& directory, std::vector<fs::path>& files) {
  return walk(directory, files, true);
}

void collect_config_files(const fs::path& directory, std::vector<fs::path>& files) {
  (void)walk(directory, files, false);
}

}  // namespace bq::ssh_hosts
