#include "transfer/local_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "connection_backend/sftp/api.hpp"
#include "platform/home.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/partial_files.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> io_error(int err = errno) { return std::unexpected(base::os_error_text(err)); }
std::unexpected<std::string> io_error(const std::error_code& error) { return std::unexpected(base::os_error_text(error)); }

std::unexpected<std::string> cancelled() { return std::unexpected(std::string("Transfer cancelled")); }
bool is_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

std::expected<void, std::string> copy_bytes(int from, int to, const std::atomic<bool>* cancel) {
  // The kernel copies without a round trip through here where it can; a plain read and write loop else.
  // Blocks of 8 MiB, so a cancel is seen soon.
  while (true) {
    if (is_set(cancel)) return cancelled();
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{8} << 20, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return io_error();
    break;
  }
  std::array<char, 1 << 16> buf;
  while (true) {
    if (is_set(cancel)) return cancelled();
    const ssize_t n = ::read(from, buf.data(), buf.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error();
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return io_error();
      done += w;
    }
  }
}

// One regular file (links followed) onto `dst`, through a partial file beside it; a link at `dst` is
// written through, as a plain file copy writes through it.
std::expected<void, std::string> copy_file_whole(const fs::path& src, const fs::path& dst, const std::atomic<bool>* cancel) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below like any non-file.
  platform::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) return io_error();
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) return io_error();
  if (S_ISDIR(from.st_mode)) return io_error(EISDIR);
  if (!S_ISREG(from.st_mode)) return std::unexpected(fmt::format("Not a regular file: {}", src.string()));
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  const fs::path target = BQ_TRY(written_over_path(dst));
  struct stat to {};
  if (::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    return std::unexpected(fmt::format("Source and destination are the same file: {}", src.string()));
  }
  auto made = create_local_partial(target);
  if (!made) return std::unexpected(made.error());
  const fs::path partial = made->path;
  platform::UniqueFd out = std::move(made->fd);
  auto written = [&]() -> std::expected<void, std::string> {
    if (auto copied = copy_bytes(in.get(), out.get(), cancel); !copied) return copied;
    // A new file gets the source's permission bits, as a plain file copy gives them; a file written
    // over keeps its own.
    return put_over(out.get(), partial, target, from.st_mode & 07777);
  }();
  if (!written) ::unlink(partial.c_str());
  return written;
}

// A link inside a copied tree becomes the same link at `dst`, replacing a file or link there.
std::expected<void, std::string> copy_link(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  const fs::path points_to = fs::read_symlink(src, ec);
  if (ec) return io_error(ec);
  // A fresh name each try: a name that is taken is a user's entry and stays as it is.
  fs::path partial;
  for (int i = 0; i < kPartialNameTries; ++i) {
    partial = partial_path(dst);
    fs::create_symlink(points_to, partial, ec);
    if (ec != std::errc::file_exists) break;
  }
  if (ec) return io_error(ec);
  if (::rename(partial.c_str(), dst.c_str()) != 0) {
    const int err = errno;
    ::unlink(partial.c_str());
    return io_error(err);
  }
  return {};
}

// One entry of a listed folder to `target`, by the entry's own type.
std::expected<void, std::string> copy_entry(const fs::directory_entry& entry, const fs::path& target,
                                            const std::atomic<bool>* cancel) {
  std::error_code ec;
  const auto type = entry.symlink_status(ec).type();
  if (ec) return io_error(ec);
  if (type == fs::file_type::directory) return copy_dir_recursive(entry.path(), target, cancel);
  if (type == fs::file_type::symlink) return copy_link(entry.path(), target);
  return copy_file_whole(entry.path(), target, cancel);
}

// The entries of `src` into the existing folder `dst`; `on_list_error` words a failed listing.
template <class OnListError>
std::expected<void, std::string> copy_entries(const fs::path& src, const fs::path& dst, OnListError on_list_error,
                                              const std::atomic<bool>* cancel) {
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) return std::unexpected(on_list_error(base::os_error_text(ec)));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (is_set(cancel)) return cancelled();
    if (auto copied = copy_entry(*it, dst / it->path().filename(), cancel); !copied) return copied;
  }
  if (ec) return io_error(ec);
  return {};
}

std::string unchanged(std::string text) { return text; }

// The part of `path` after `base`, compared component by component.
std::optional<fs::path> relative_below(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

}  // namespace

std::expected<void, std::string> copy_dir_recursive(const fs::path& src, const fs::path& dst, const std::atomic<bool>* cancel) {
  if (is_set(cancel)) return cancelled();
  struct stat from {};
  if (::stat(src.c_str(), &from) != 0) return io_error();
  const auto seal = BQ_TRY(make_copied_dir(dst, from.st_mode));
  if (auto copied = copy_entries(src, dst, unchanged, cancel); !copied) return copied;
  if (seal) return seal_local_dir(dst, *seal);
  return {};
}

std::expected<void, std::string> copy_dir_into(const std::string& src, const std::string& dst, const std::atomic<bool>* cancel) {
  const fs::path from = BQ_TRY(platform::expand_tilde(src));
  const fs::path to = BQ_TRY(platform::expand_tilde(dst));
  std::error_code ec;
  if (!fs::exists(to, ec)) return copy_dir_recursive(from, to, cancel);
  return copy_entries(from, to, [](std::string text) { return fmt::format("Failed to read local directory: {}", text); }, cancel);
}

std::expected<void, std::string> local_copy_file(const std::string& src, const std::string& dst, const std::atomic<bool>* cancel) {
  const fs::path from = BQ_TRY(platform::expand_tilde(src));
  const fs::path to = BQ_TRY(platform::expand_tilde(dst));
  return copy_file_whole(from, to, cancel);
}

std::expected<void, std::string> local_copy_items_relative(const std::vector<std::string>& paths,
                                                           const std::string& save_to_dir,
                                                           const std::string& base_path) {
  for (const auto& item : paths) {
    const fs::path path = BQ_TRY(platform::expand_tilde(item));
    const auto relative = relative_below(path, base_path);
    if (!relative) return std::unexpected(std::string("strip_prefix failed: prefix not found"));
    const fs::path target = relative->empty() ? fs::path(save_to_dir) : fs::path(save_to_dir) / *relative;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      if (auto copied = copy_dir_recursive(path, target); !copied) return copied;
      continue;
    }
    if (target.has_parent_path()) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return std::unexpected(fmt::format("create_dir_all failed: {}", base::os_error_text(ec)));
    }
    if (auto copied = copy_file_whole(path, target, nullptr); !copied) return copied;
  }
  return {};
}

}  // namespace bq::transfer
