#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"

namespace bq::platform {
namespace {

std::filesystem::path resolve_links(const std::filesystem::path& path) {
  std::error_code ec;
  auto target = path;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(target, ec); ++hops) {
    auto next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::sys_error("write");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                                       const AtomicWriteOptions& options) {
  const auto target = resolve_links(path);
  mode_t mode = options.new_file_mode;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    uid = st.st_uid;
    gid = st.st_gid;
  }
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const auto temp = target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return base::sys_error(fmt::format("create {}", temp.string()));
  auto fail = [&](std::unexpected<std::string> e) {
    fd.reset();
    ::unlink(temp.c_str());
    return e;
  };
  if (auto ok = write_all(fd.get(), content); !ok) return fail(std::unexpected(ok.error()));
  if (::fchmod(fd.get(), mode) != 0) return fail(base::sys_error("chmod"));
  if (uid != static_cast<uid_t>(-1) && (uid != ::getuid() || gid != ::getgid())) {
    (void)::fchown(fd.get(), uid, gid);  // keeps the owner when we may; a plain user cannot, and that is fine
  }
  if (::fsync(fd.get()) != 0) return fail(base::sys_error("fsync"));
  fd.reset();
  if (options.before_rename != nullptr && !options.before_rename(temp)) {
    ::unlink(temp.c_str());
    return std::unexpected(std::string("write interrupted before rename"));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto e = base::sys_error(fmt::format("rename {}", target.string()));
    ::unlink(temp.c_str());
    return e;
  }
  // Make the rename itself durable.
  UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)::fsync(dir.get());
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  // Opened without waiting, so a pipe planted at the path cannot hold the reader; only a regular
  // file is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return base::sys_error(fmt::format("open {}", path.string()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::sys_error(fmt::format("stat {}", path.string()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("open {}: not a regular file", path.string()));
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const auto n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::sys_error(fmt::format("read {}", path.string()));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace bq::platform
