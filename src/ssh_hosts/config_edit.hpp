#pragma once
// The frame every editing command of the ~/.ssh tree works in. The user's ~/.ssh files are
// precious: each write goes to a temporary file that is renamed into place (a failed edit leaves
// the old file whole), each file is copied to its backup (backup_place.hpp: "<file>.bak" unless
// ssh would read it there) the first time a command touches it, and a path that arrives from the page is checked before anything is opened.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/atomic_file.hpp"

namespace bq::ssh_hosts {

// The system's text for an errno value.
// A message of the form "... {}" with `detail` in the braces, as an error.
inline std::unexpected<std::string> fail(std::string_view format, std::string_view detail) {
  return std::unexpected(fmt::format(fmt::runtime(format), detail));
}

inline constexpr std::string_view kBackupFailedMessage = "Backup failed: {}";
inline constexpr std::string_view kInvalidFolderNameMessage = "Invalid folder name";
inline constexpr std::string_view kRefusedPathMessage = "Refused path outside ~/.ssh: {}";
inline constexpr std::string_view kPatternFolderMessage =
    "The folder '{}' is read through an Include pattern and has no config file of its own ({} does not "
    "exist), so it cannot be changed here; edit the files the pattern reads instead";

class SshWatcher;

// One command's edits. Construction pauses the ~/.ssh watcher and destruction resumes it, so the
// command's own writes are never announced as outside changes, whichever way the command ends. No
// watcher (a test's edits): nothing to keep silent.
class ConfigEdit {
public:
  ConfigEdit(std::filesystem::path home, SshWatcher* watcher);
  ~ConfigEdit();
  ConfigEdit(const ConfigEdit&) = delete;
  ConfigEdit& operator=(const ConfigEdit&) = delete;

  // Copies `file` to its backup place unless this command already did; a missing file needs none.
  [[nodiscard]] std::expected<void, std::string> backup_once(const std::filesystem::path& file);
  // Where backup_once put this command's copy of `file`, if it made one.
  std::optional<std::filesystem::path> backup_of(const std::filesystem::path& file) const;
  // backup_once, then the atomic write (mode kept, a symlinked file written through). A text that
  // is not empty is written ending with a line break, added when it has none: a host that a script
  // appends with ">>" must start a line of its own, not glue onto the file's last line.
  [[nodiscard]] std::expected<void, std::string> write_config(const std::filesystem::path& file, std::string_view text,
                                                             const platform::AtomicWriteOptions& options = {});
  // Appends to the trash file (~/.ssh/config-trash unless ssh would read it; created 0600), synced.
  [[nodiscard]] std::expected<void, std::string> append_trash(std::string_view text);
  const std::filesystem::path& home() const { return home_; }

private:
  std::filesystem::path home_;
  SshWatcher* watcher_;
  std::set<std::string> backed_up_;
  std::map<std::string, std::filesystem::path> backups_;
};

// A config file named by the page: "~/"-expanded, absolute, no ".." component, and either below
// ~/.ssh or (canonically) one of the files the current tree reads. The missing "config" of a folder
// that the tree shows only because an Include pattern reads files in it is refused with
// kPatternFolderMessage before anything is touched.
[[nodiscard]] std::expected<std::filesystem::path, std::string> check_config_path(std::string_view text,
                                                                                 const std::filesystem::path& home);
// A key file named by the page: "~/"-expanded, absolute, no ".." component, below ~/.ssh.
[[nodiscard]] std::expected<std::filesystem::path, std::string> check_key_path(std::string_view text,
                                                                              const std::filesystem::path& home);
// The config file a command edits: `source_file` checked as above, or ~/.ssh/config when none.
[[nodiscard]] std::expected<std::filesystem::path, std::string> config_target(const std::filesystem::path& home,
                                                                             const std::optional<std::string>& source_file);
// Before a file is edited: true when it is missing and may be created, which holds only for
// ~/.ssh/config (its ~/.ssh is made 0700 when missing; the atomic write creates the file 0600);
// false when it exists. Any other missing file fails with "Backup failed: {}".
[[nodiscard]] std::expected<bool, std::string> prepare_config_file(const std::filesystem::path& file,
                                                                  const std::filesystem::path& home);
// One path component: not empty, no "/", NUL or control character, not "." or "..", no leading ".".
[[nodiscard]] std::expected<void, std::string> check_folder_name(std::string_view name);

}  // namespace bq::ssh_hosts
