/*
 * Replaces a file in one step by filling a randomly named temporary file in the target's directory
 * and renaming it over the target. The string form only wraps its content in a filler and hands it
 * to the streaming form, which does all the work. Mode, owner and sync are settled on the
 * temporary file before the rename, so the target's name leads to the old file or to the finished
 * new one. Reading goes through one descriptor that is checked before its first byte is read.
 */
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

// Follows links by hand so that the rename replaces the file at the end and leaves the link in
// place. A relative link counts from its own directory: /a/x pointing to b/y gives /a/b/y. The
// limit of 40 hops ends a cycle, and a dangling link yields the path it names, which is then
// created.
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
    // A write may take only part of the data: of 10 bytes with 4 taken, the next round offers the
    // remaining 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                                       const AtomicWriteOptions& options) {
  return write_file_atomically_with(path, [content](int fd) { return write_all(fd, content); }, options);
}

std::expected<void, std::string> write_file_atomically_with(const std::filesystem::path& path, const FileFiller& fill,
                                                            const AtomicWriteOptions& options) {
  // Called right after the failed step, before anything else may change errno.
  const auto failed = [&](const auto& step) {
    // Saved first because building the step's text allocates and may overwrite errno.
    const int err = errno;
    if (options.plain_errors) return std::unexpected(base::errno_text(err));
    return base::sys_error(step(), err);
  };
  const auto target = resolve_links(path);
  mode_t mode = options.new_file_mode;
  bool exists = false;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    exists = true;
    // Drops the file type bits and keeps the permissions: 0100644 becomes 0644.
    mode = st.st_mode & 07777;
    uid = st.st_uid;
    gid = st.st_gid;
  }
  // The umask acts only inside open: 0666 under umask 022 creates 0644. A later fchmod would
  // ignore the umask, so it is skipped in this case.
  const bool umask_decides = !exists && options.new_file_takes_umask;
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Rename cannot cross file systems, hence the target's own directory; a bare file name has no
  // parent and means the current one.
  const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const auto temp = dir / fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
  // O_EXCL refuses a name that is already taken. With 0600 nobody else can open the content before
  // fchmod sets the final mode.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, umask_decides ? mode : 0600));
  if (!fd) return failed([&] { return fmt::format("create {}", temp.string()); });
  // For failures while fd still owns the descriptor; after the release below, each step unlinks
  // the temporary file itself.
  auto fail = [&](std::unexpected<std::string> e) {
    fd.reset();
    ::unlink(temp.c_str());
    return e;
  };
  if (auto ok = fill(fd.get()); !ok) return fail(std::unexpected(ok.error()));
  if (!umask_decides && ::fchmod(fd.get(), mode) != 0) return fail(failed([] { return std::string("chmod"); }));
  if (uid != static_cast<uid_t>(-1) && (uid != ::getuid() || gid != ::getgid())) {
    (void)::fchown(fd.get(), uid, gid);  // keeps the owner when we may; a plain user cannot, and that is fine
  }
  if (options.durable && ::fsync(fd.get()) != 0) return fail(failed([] { return std::string("fsync"); }));
  // Released before the close so that UniqueFd does not close the same number again. A close can
  // still report a delayed write error, so it is checked before the rename.
  if (::close(fd.release()) != 0) {
    auto e = failed([] { return std::string("close"); });
    ::unlink(temp.c_str());
    return e;
  }
  if (options.before_rename != nullptr && !options.before_rename(temp)) {
    ::unlink(temp.c_str());
    return std::unexpected(std::string("write interrupted before rename"));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto e = failed([&] { return fmt::format("rename {}", target.string()); });
    ::unlink(temp.c_str());
    return e;
  }
  if (!options.durable) return {};
  // Make the rename itself durable.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd) (void)::fsync(dir_fd.get());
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
  // The size is only a hint; the loop reads until end of file, so a file that grows or reports
  // size 0 is still read whole.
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
