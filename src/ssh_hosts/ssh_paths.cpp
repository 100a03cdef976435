/*
 * Compares, shortens and expands paths, mostly as plain text. path_compare_key removes the
 * trailing slashes, strip_dir_prefix builds on it to decide whether one path lies below another,
 * and the tilde forms and the link check build on that answer. The functions at the end ask the
 * file system and turn a failed query into "not there" instead of throwing.
 */
#include "ssh_hosts/ssh_paths.hpp"

#include <sys/stat.h>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;

std::string path_to_string(const fs::path& path) { return path.string(); }

std::string path_compare_key(const fs::path& path) {
  // The size test keeps "/" itself from becoming an empty text.
  auto text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<fs::path> strip_dir_prefix(const fs::path& path, const fs::path& directory) {
  const auto p = path_compare_key(path);
  const auto d = path_compare_key(directory);
  if (p == d) return fs::path();
  // The added slash makes the match end at a component border: "/u/.sshx/a" is not below
  // "/u/.ssh". The root already ends in one, and "//" would match no ordinary path.
  const auto prefix = d == "/" ? d : d + "/";
  if (!p.starts_with(prefix) || p.size() == prefix.size()) return std::nullopt;
  return fs::path(p.substr(prefix.size()));
}

std::optional<fs::path> ssh_root_of(const fs::path& path) {
  fs::path root;
  for (const auto& part : path) {
    root /= part;
    // The first match wins: "/a/.ssh/b/.ssh/c" gives "/a/.ssh".
    if (connection_backend::ascii_iequals(part.string(), ".ssh")) return root;
  }
  return std::nullopt;
}

std::vector<fs::path> config_scan_roots(const fs::path& home, const fs::path& first, const fs::path& second) {
  std::vector<fs::path> roots;
  for (const auto* dir : {&first, &second}) {
    const auto root = ssh_root_of(*dir);
    if (!root) continue;
    // Two folders of one tree, such as "/u/.ssh/work" and "/u/.ssh/home", share the root "/u/.ssh"
    // and so yield it once.
    const auto key = path_compare_key(*root);
    bool seen = false;
    for (const auto& kept : roots) seen = seen || path_compare_key(kept) == key;
    if (!seen) roots.push_back(*root);
  }
  if (roots.empty()) roots.push_back(home / ".ssh");
  return roots;
}

std::string to_tilde_identity_path(std::string_view text, const fs::path& home) {
  const auto trimmed = std::string(base::trim_white_space(text));
  const auto rest = strip_dir_prefix(fs::path(trimmed), home / ".ssh");
  if (!rest) return trimmed;
  return "~/.ssh/" + rest->string();
}

std::string to_tilde_ssh_path(std::string_view text, const fs::path& home) {
  const auto rest = strip_dir_prefix(fs::path(text), home / ".ssh");
  // The empty rest means ~/.ssh itself, which is returned unchanged here, unlike in
  // to_tilde_identity_path. The text is not trimmed either.
  if (!rest || rest->empty()) return std::string(text);
  return "~/.ssh/" + rest->string();
}

fs::path resolve_identity_path(std::string_view value, const fs::path& home, const std::optional<fs::path>& ssh_dir) {
  const auto v = base::trim_white_space(value);
  // Must come before the plain "~/" case, which would otherwise ignore `ssh_dir`. With `ssh_dir`
  // "/data/.ssh", "~/.ssh/id" becomes "/data/.ssh/id"; without one it falls through to the home
  // directory.
  if (ssh_dir && v.starts_with("~/.ssh/")) return *ssh_dir / v.substr(7);
  if (ssh_dir && v.starts_with(".ssh/") && ssh_dir->has_parent_path()) {
    return ssh_dir->parent_path() / ".ssh" / v.substr(5);
  }
  if (v.starts_with("~/")) return home / v.substr(2);
  return fs::path(v);
}

bool passes_a_link(const fs::path& path, const fs::path& ssh_dir) {
  const auto rest = strip_dir_prefix(path, ssh_dir);
  if (!rest) return true;
  auto at = ssh_dir;
  // Tests each step below `ssh_dir`, but not `ssh_dir` itself. A component that does not exist is
  // no link, so a path still to be created can pass.
  for (const auto& part : *rest) {
    at /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

std::vector<std::string> existing_path_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::error_code ec;
    // The link itself is examined, so a dangling link is listed.
    if (fs::exists(fs::symlink_status(path, ec))) out.push_back(path_to_string(path));
  }
  return out;
}

std::vector<fs::path> existing_files(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& path : paths) {
    std::error_code ec;
    // Follows links, so a dangling link is left out here.
    const auto status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) out.push_back(path);
  }
  return out;
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  // Any failure of lstat counts as absent, a folder that may not be searched included.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace bq::ssh_hosts
