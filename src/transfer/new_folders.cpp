/*
 * Makes the folders of a copy, on this machine and over SFTP, in two steps: make the folder, then
 * seal it after its entries are in. Locally, make_local_dir turns away links and hands on to
 * make_copied_dir, whose optional result is the mode to pass to seal_local_dir; an empty one means
 * there is nothing to seal. The remote pair hands no mode back, so seal_remote_dir asks the server
 * for the folder's present one.
 */
#include "transfer/new_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "base/sys_error.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderBits = 01777, kOwnerBits = 0700;

std::unexpected<std::string> local_error(int err) { return std::unexpected(base::os_error_text(err)); }

// The owner bits that new_folder_mode added and the source lacks.
std::uint32_t added_bits(std::uint32_t source_mode) { return kOwnerBits & ~source_mode; }

}  // namespace

mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// A source of 0555 gives 0755, and 02755 gives 0755 as well, since setgid lies outside
// kFolderBits.
std::uint32_t new_folder_mode(std::uint32_t source_mode) { return (source_mode & kFolderBits) | kOwnerBits; }
bool needs_seal(std::uint32_t source_mode) { return added_bits(source_mode) != 0; }

std::expected<std::optional<mode_t>, std::string> make_copied_dir(const fs::path& dir, std::uint32_t source_mode) {
  // "a/b/" names the folder b.
  const fs::path folder = dir.has_filename() || !dir.has_parent_path() ? dir : dir.parent_path();
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return std::nullopt;
  if (folder.has_parent_path()) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return local_error(ec.value());
  }
  if (::mkdir(folder.c_str(), static_cast<mode_t>(new_folder_mode(source_mode))) != 0) {
    // Saved at once, because the is_directory call below may change errno.
    const int err = errno;
    // Someone else made the folder after the check above, so it counts as one that was there
    // already.
    if (err == EEXIST && fs::is_directory(folder, ec)) return std::nullopt;
    return local_error(err);
  }
  if (!needs_seal(source_mode)) return std::nullopt;
  // mkdir applies the umask but chmod does not, so it is taken out here: 0555 under umask 027
  // gives 0550.
  return static_cast<mode_t>(source_mode & kFolderBits & ~process_umask());
}

std::expected<std::optional<mode_t>, std::string> make_local_dir(const fs::path& dir, std::uint32_t source_mode) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(dir, ec)))
    return std::unexpected(fmt::format("Local path is a link: {}", dir.string()));
  return make_copied_dir(dir, source_mode);
}

std::expected<void, std::string> seal_local_dir(const fs::path& dir, mode_t mode) {
  if (::chmod(dir.c_str(), mode) != 0) return local_error(errno);
  return {};
}

sftp::SftpResult<void> make_remote_dir(sftp::SftpClient& client, const std::string& path, std::uint32_t source_mode) {
  sftp::Attrs mode;
  mode.permissions = new_folder_mode(source_mode);
  return client.mkdir(path, mode);
}

sftp::SftpResult<void> seal_remote_dir(sftp::SftpClient& client, const std::string& path, std::uint32_t source_mode) {
  auto made = client.stat(path);
  if (!made) return std::unexpected(made.error());
  sftp::Attrs mode;
  // Starts from the mode the server reports, so its umask holds: source 0555 is asked for as 0755,
  // becomes 0750 under umask 027 and is sealed to 0550.
  mode.permissions = made->permissions.value_or(new_folder_mode(source_mode)) & kFolderBits & ~added_bits(source_mode);
  return client.setstat(path, mode);
}

}  // namespace bq::transfer
