/*
 * Carries out the file work behind an edit of the ~/.ssh tree: checking paths that come from the
 * page, copying a file before its first change, writing it atomically and appending to the trash.
 * A command first turns text into a path with the check functions, then makes its changes through
 * one ConfigEdit, whose lifetime is the span in which the watcher is paused. write_config calls
 * backup_once itself, so a failed copy stops the write. Paths are compared by canonical key, so
 * two spellings of one file share one backup.
 */
#include "ssh_hosts/config_edit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/atomic_file.hpp"
#include "platform/unique_fd.hpp"
#include "ssh_hosts/backup_place.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"
#include "ssh_hosts/ssh_watcher.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> refused(std::string_view text) {
  return std::unexpected(fmt::format(fmt::runtime(kRefusedPathMessage), text));
}

// "~/"-expanded and absolute, without any ".." component.
std::expected<fs::path, std::string> page_path(std::string_view text, const fs::path& home) {
  fs::path path = text.starts_with("~/") ? home / text.substr(2) : fs::path(text);
  if (text.empty() || !path.is_absolute()) return refused(text);
  for (const auto& part : path) {
    // Refused before lexically_normal runs, because that would fold ".." away by text alone, and
    // with a symlinked directory the result could differ from what the system opens.
    if (part == "..") return refused(text);
  }
  // Drops "." parts and doubled slashes, so "~/.ssh/./work//config" is compared and edited as
  // "~/.ssh/work/config".
  return path.lexically_normal();
}

bool below_ssh_dir(const fs::path& path, const fs::path& home) {
  const auto rest = strip_dir_prefix(path, home / ".ssh");
  // An empty rest means the path is ~/.ssh itself, which is not a file below it.
  return rest && !rest->empty();
}

// The canonical paths of the files the current tree reads, the included ones included.
std::set<std::string> tree_files(const fs::path& home) {
  // The parse is run only for this set, which it fills as it follows the includes; the tree it
  // returns is dropped.
  VisitedFiles visited;
  (void)parse_ssh_config_file(home / ".ssh" / "config", home / ".ssh", home, visited);
  return visited;
}

// A folder's "config" that does not exist, in a directory whose other files the tree reads: the
// folder the page shows for "Include dir/*".
bool pattern_folder_config(const fs::path& path, const fs::path& home) {
  std::error_code ec;
  // symlink_status does not follow links, so a "config" that is a dangling symlink counts as
  // present and is not taken for a pattern folder.
  if (path.filename() != "config" || fs::exists(fs::symlink_status(path, ec))) return false;
  // The tree's paths are canonical, so the directory must be too before the two are compared. A
  // directory that does not exist sets `ec` and gives "no".
  const auto dir = fs::canonical(path.parent_path(), ec);
  if (ec) return false;
  const auto files = tree_files(home);
  return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return fs::path(f).parent_path() == dir; });
}

// The folder of a copy that is not kept beside its file; ~/.ssh itself always exists here.
std::expected<void, std::string> make_parent(const fs::path& place) {
  const auto dir = place.parent_path();
  // Creates one level only; a directory that is already there is fine.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(base::errno_text(errno));
  return {};
}

}  // namespace

ConfigEdit::ConfigEdit(fs::path home, SshWatcher* watcher) : home_(std::move(home)), watcher_(watcher) {
  if (watcher_ != nullptr) watcher_->pause();
}

ConfigEdit::~ConfigEdit() {
  if (watcher_ != nullptr) watcher_->resume();
}

std::expected<void, std::string> ConfigEdit::backup_once(const fs::path& file) {
  // The key is recorded before the existence test, so a file found missing counts as handled too,
  // and text this command then writes there is not copied as if it had been the user's.
  if (!backed_up_.insert(canonical_key(file)).second) return {};
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  const auto failed = [](std::string_view why) {
    return std::unexpected(fmt::format(fmt::runtime(kBackupFailedMessage), why));
  };
  auto text = platform::read_file(file);
  if (!text) return failed(text.error());
  const auto backup = backup_path(file, home_);
  if (!backup) return failed(backup.error());
  if (auto made = make_parent(*backup); !made) return failed(made.error());
  if (auto written = platform::write_file_atomically(*backup, *text); !written) return failed(written.error());
  // Recorded only after the copy is written, so backup_of never names a place where no copy was
  // made. A file that was missing is in backed_up_ but not here.
  backups_[canonical_key(file)] = *backup;
  return {};
}

std::optional<fs::path> ConfigEdit::backup_of(const fs::path& file) const {
  const auto it = backups_.find(canonical_key(file));
  if (it == backups_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> ConfigEdit::write_config(const fs::path& file, std::string_view text,
                                                         const platform::AtomicWriteOptions& options) {
  // Returning here leaves the user's file untouched when its copy could not be made.
  if (auto backed_up = backup_once(file); !backed_up) return backed_up;
  if (text.empty() || text.ends_with('\n')) return platform::write_file_atomically(file, text, options);
  return platform::write_file_atomically(file, std::string(text) + '\n', options);
}

std::expected<void, std::string> ConfigEdit::append_trash(std::string_view text) {
  const auto place = trash_path(home_);
  if (!place) return std::unexpected(fmt::format("Failed to open trash file: {}", place.error()));
  if (auto made = make_parent(*place); !made) return std::unexpected(fmt::format("Failed to open trash file: {}", made.error()));
  const auto& path = *place;
  // O_APPEND keeps what the trash already holds, and O_NOFOLLOW makes the open fail if the trash
  // path is itself a symlink.
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(fmt::format("Failed to open trash file: {}", base::errno_text(errno)));
  for (std::size_t done = 0; done < text.size();) {
    // One write may take only part of the text: if 4 of 10 bytes go out, `done` becomes 4 and the
    // next call sends the remaining 6. An interrupted call is simply repeated.
    const auto n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("Failed to write trash: {}", base::errno_text(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Success is reported only once the system has been asked to put the text on disk.
  if (::fsync(fd.get()) != 0) return std::unexpected(fmt::format("Failed to write trash: {}", base::errno_text(errno)));
  return {};
}

std::expected<fs::path, std::string> check_config_path(std::string_view text, const fs::path& home) {
  auto path = page_path(text, home);
  if (!path) return path;
  // Must come before the test below: such a path usually lies under ~/.ssh and would be accepted
  // there. For a missing ~/.ssh/work/config whose folder supplies a.conf to the tree, the message
  // names the folder "work".
  if (pattern_folder_config(*path, home)) {
    const auto folder = strip_dir_prefix(path->parent_path(), home / ".ssh").value_or(path->parent_path());
    return std::unexpected(fmt::format(fmt::runtime(kPatternFolderMessage), folder.string(),
                                       to_tilde_ssh_path(path->string(), home)));
  }
  if (below_ssh_dir(*path, home)) return path;
  // The tree is parsed again for a path outside ~/.ssh, which is allowed only if an Include
  // already brings that file in.
  if (tree_files(home).contains(canonical_key(*path))) return path;
  return refused(text);
}

std::expected<fs::path, std::string> check_key_path(std::string_view text, const fs::path& home) {
  auto path = page_path(text, home);
  if (!path) return path;
  // No fallback to the tree here: a key outside ~/.ssh is refused even if a config file mentions
  // it.
  if (!below_ssh_dir(*path, home)) return refused(text);
  return path;
}

std::expected<fs::path, std::string> config_target(const fs::path& home, const std::optional<std::string>& source_file) {
  // Built from the home directory and not from page text, so it skips the path checks.
  if (!source_file) return home / ".ssh" / "config";
  return check_config_path(*source_file, home);
}

std::expected<bool, std::string> prepare_config_file(const fs::path& file, const fs::path& home) {
  std::error_code ec;
  if (fs::exists(file, ec)) return false;
  const auto ssh_dir = home / ".ssh";
  // A missing file other than the main config is reported as a failed backup with the system's "no
  // such file" text, and nothing is created for it.
  if (file != ssh_dir / "config") {
    return std::unexpected(fmt::format(fmt::runtime(kBackupFailedMessage), base::errno_text(ENOENT)));
  }
  if (::mkdir(ssh_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("Failed to create {}: {}", ssh_dir.string(), base::errno_text(errno)));
  }
  return true;
}

std::expected<void, std::string> check_folder_name(std::string_view name) {
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    // Plain char may be signed, and then the bytes of a UTF-8 letter would be negative and fall
    // below 0x20. As unsigned, "é" is 0xC3 0xA9 and passes.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '/';
  });
  if (name.empty() || control || name.starts_with('.')) return std::unexpected(std::string(kInvalidFolderNameMessage));
  return {};
}

}  // namespace bq::ssh_hosts
