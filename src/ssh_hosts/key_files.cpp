/*
 * Answers questions about key files for the key dialogs and the move code: whether a key or its
 * .pub exists, which file the user picks, and which paths a block's IdentityFile lines name. None
 * of it changes a file. The picker treats a missing start directory or a cancelled dialog as a
 * normal outcome, and only a failing dialog call as an error.
 */
#include "ssh_hosts/key_files.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/try.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPickOp = "pick_ssh_key_file";

// stat follows symlinks, so a link whose target is gone counts as absent; so does a path that
// cannot be reached.
bool exists_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The start directory of the dialog, with its diagnostic lines; none leaves it to the system.
std::optional<fs::path> start_directory(const std::optional<std::string>& initial_dir) {
  // The result is kept and tested, not passed on as an error: without a home directory the dialog
  // can still open, just with no start directory.
  const auto home = platform::home_dir();
  if (!initial_dir) {
    if (!home) return std::nullopt;
    const auto dir = *home / ".ssh";
    base::diag(kPickOp, "using default ~/.ssh: " + debug_text(dir.string()));
    if (!exists_followed(dir)) return std::nullopt;
    base::diag(kPickOp, "setting directory: " + debug_text(dir.string()));
    return dir;
  }
  if (!home) return std::nullopt;
  const std::string_view text = *initial_dir;
  // Cutting the first two characters matters, since joining a path that begins with a slash would
  // replace home. With home /home/u, "~/keys" gives /home/u/keys; a lone "~" is taken literally.
  const fs::path dir = text.size() > 1 && text.starts_with("~/") ? *home / text.substr(2) : fs::path(text);
  base::diag(kPickOp, "expanded and normalized dir_path: " + debug_text(dir.string()));
  if (!is_dir(dir)) {
    base::diag(kPickOp, "dir does not exist or is not a directory");
    return std::nullopt;
  }
  base::diag(kPickOp, "setting directory: " + debug_text(dir.string()));
  return dir;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> check_existing_ssh_key_files(std::string_view key_path) {
  const auto expanded = platform::expand_tilde(key_path);
  if (!expanded) return std::unexpected(expanded.error());
  std::vector<std::string> found;
  // Reports the caller's spelling, not the expanded one: "~/.ssh/k" comes back with its tilde.
  if (exists_followed(*expanded)) found.emplace_back(key_path);
  if (exists_followed(*expanded + ".pub")) found.push_back(std::string(key_path) + ".pub");
  return found;
}

std::expected<std::optional<std::string>, std::string> pick_ssh_key_file(platform::AppHandle& app,
                                                                        const std::optional<std::string>& initial_dir) {
  base::diag(kPickOp, "initial_dir: " + debug_optional(initial_dir));
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogRequest::Kind::OpenFile;
  request.title = "Select SSH Key File";
  if (const auto dir = start_directory(initial_dir)) request.start_dir = dir->string();
  const auto answer = BQ_TRY(platform::ask_file_dialog(app, request));
  std::optional<std::string> chosen;
  // An empty answer leaves chosen without a value, which the caller gets as success with no file.
  if (!answer.empty()) chosen = answer.front();
  base::diag(kPickOp, "selected file: " + debug_optional(chosen));
  return chosen;
}

std::vector<std::string> identity_files_in_block(std::string_view block, const fs::path& home,
                                                 const std::optional<fs::path>& ssh_dir) {
  std::vector<std::string> paths;
  for (const auto line : collect_lines(block)) {
    const auto value = identity_line_value(line);
    if (!value) continue;
    // Order and repeats are kept as in the block; get_movable_key_files drops the repeats itself.
    paths.push_back(path_to_string(resolve_identity_path(value->path, home, ssh_dir)));
  }
  return paths;
}

}  // namespace bq::ssh_hosts
