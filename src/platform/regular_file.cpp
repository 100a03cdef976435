/*
 * Reads a whole file into memory under a byte limit. The path is opened once and the checks are
 * made on that descriptor, so the file that was checked is the one read, even when the path is
 * replaced meanwhile.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"

namespace bq::platform {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a fifo must not wait for a writer; it is refused just below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a link.
    if (errno == ELOOP) return std::unexpected(fmt::format("{}: a symbolic link is not read", path.string()));
    return base::sys_error(fmt::format("open {}", path.string()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::sys_error(fmt::format("stat {}", path.string()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(fmt::format("{}: larger than {} bytes", path.string(), max_bytes));
  }
  std::string text;
  char buf[8192];
  while (true) {
    const auto n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::sys_error(fmt::format("read {}", path.string()));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // The file can grow after fstat, so the limit is held against the bytes really read as well.
    // Exactly `max_bytes` passes; one more fails.
    if (text.size() > max_bytes) return std::unexpected(fmt::format("{}: larger than {} bytes", path.string(), max_bytes));
  }
  return text;
}

}  // namespace bq::platform
