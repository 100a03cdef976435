/*
 * Creates, deletes, renames and changes permissions of local entries, by system calls except for
 * chmod and chown, which run as child processes. Each operation expands a leading "~" first and
 * returns that failure before it touches the disk. Failed system calls are reported through
 * io_error, failed tools through run_tool.
 */
#include "filer/local_entry_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "filer/entry_scripts.hpp"
#include "filer/runners.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "platform/home.hpp"
#include "base/try.hpp"
#include "platform/remove_tree.hpp"

namespace bq::filer {
namespace {

// Only the folder goes through tilde expansion, before the join, so a name that itself begins with
// "~" is not expanded here.
std::expected<std::string, std::string> local_join(const std::string& path, const std::string& name) {
  const std::string dir = BQ_TRY(platform::expand_tilde(path));
  return join_remote_path(dir, name);
}

// The default argument is evaluated at each call, so it reads the errno of the call that just
// failed; nothing that may change errno can come in between.
std::unexpected<std::string> io_error(int err = errno) { return std::unexpected(base::os_error_text(err)); }

// Inode numbers repeat across file systems, so the device must match too.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The root and the home directory, by identity: another spelling of either ("/home/u/.", a link to
// it given with a trailing name) is caught as well.
bool root_or_home(const struct stat& target) {
  struct stat other {};
  if (::stat("/", &other) == 0 && same_file(target, other)) return true;
  auto home = platform::home_dir();
  return home && ::stat(home->c_str(), &other) == 0 && same_file(target, other);
}

std::expected<void, std::string> run_tool(std::string_view tool, const std::vector<std::string>& argv) {
  platform::RunOptions options;
  options.time_limit = kStepLimit;
  options.stop = pane_stop();
  auto r = platform::run_capture(argv, options);
  if (!r) return std::unexpected(fmt::format("Failed to execute {}: {}", tool, r.error()));
  if (!r->ok()) return std::unexpected(fmt::format("{} failed: {}", tool, child_error_text(*r, kStepLimit)));
  return {};
}

}  // namespace

std::expected<void, std::string> local_mkdir(const std::string& path, const std::string& name) {
  const std::string target = BQ_TRY(local_join(path, name));
  if (::mkdir(target.c_str(), 0777) != 0) return io_error();
  return {};
}

std::expected<void, std::string> local_touch(const std::string& path, const std::string& name) {
  // The folder itself or its parent: an existing entry, but never one a touch was asked to make.
  if (name.empty() || name == "." || name == "..") return io_error(EISDIR);
  const std::string target = BQ_TRY(local_join(path, name));
  // O_EXCL makes the test and the creation one step, so a file that appears meanwhile is neither
  // opened nor truncated. The umask applies: 0666 under 022 gives 0644.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};  // already there, whatever it is: left as it was
  return io_error();
}

std::expected<void, std::string> local_delete(const std::string& path) {
  if (dangerous_delete_target(path)) return std::unexpected(dangerous_delete_error(path));
  const std::string target = BQ_TRY(platform::expand_tilde(path));
  if (dangerous_delete_target(target)) return std::unexpected(dangerous_delete_error(path));
  struct stat st {};
  // lstat judges a link as itself: a link to the home directory is no directory here, passes the
  // next test and is removed as a link.
  if (::lstat(target.c_str(), &st) != 0) return io_error();
  if (S_ISDIR(st.st_mode) && root_or_home(st)) return std::unexpected(dangerous_delete_error(path));
  if (auto ok = platform::remove_entry(target); !ok) return io_error(ok.error());
  return {};
}

std::expected<void, std::string> local_rename(const std::string& path, const std::string& old_name,
                                              const std::string& new_name) {
  const std::string from = BQ_TRY(local_join(path, old_name));
  const std::string to = BQ_TRY(local_join(path, new_name));
  // The kernel tests for the new name and renames in one step; a plain rename would silently
  // replace an existing file.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return io_error();
  return {};
}

std::expected<void, std::string> local_chmod(const std::string& path, const std::optional<std::string>& mode,
                                             const std::optional<std::string>& owner) {
  const std::string target = BQ_TRY(platform::expand_tilde(path));
  if (mode) {
    // The "--" lets a mode such as "-w" be read as a mode, not as an option. A failure here skips
    // chown, but a later chown failure leaves the new mode in place.
    if (auto ok = run_tool("chmod", {"chmod", "--", *mode, target}); !ok) return ok;
  }
  if (!owner || owner->empty()) return {};
  return run_tool("chown", {"chown", "--", *owner, target});
}

}  // namespace bq::filer
