#include "ssh_hosts/folder_file_users.hpp"

#include <glob.h>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/path_words.hpp"
#include "ssh_hosts/run_paths.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// Whether a file the word names stands there; an IdentityFile also reads the files beside the key.
bool names_present_file(const PathWord& word, const fs::path& path) {
  if (entry_exists(path)) return true;
  if (word.keyword != "identityfile") return false;
  return entry_exists(path.string() + ".pub") || entry_exists(path.string() + "-cert.pub");
}

// The entries that stand where a path can point, its connection tokens read as any text.
std::vector<fs::path> existing_matches(const ExpandedPath& path) {
  if (path.rest.empty()) return entry_exists(path.fixed) ? std::vector<fs::path>{path.fixed} : std::vector<fs::path>{};
  std::string pattern;
  const auto literal = [&](char c) {
    if (std::string_view("*?[\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  };
  for (const char c : path.fixed.string()) literal(c);
  pattern += '/';
  const std::string_view rest = path.rest;
  for (std::size_t at = 0; at < rest.size(); ++at) {
    if (rest[at] == '%' && at + 1 < rest.size()) {
      if (rest[++at] == '%') literal('%');
      else pattern += '*';
    } else if (rest.substr(at).starts_with("${") && rest.find('}', at) != std::string_view::npos) {
      pattern += '*';
      at = rest.find('}', at);
    } else {
      literal(rest[at]);
    }
  }
  glob_t found{};
  std::vector<fs::path> out;
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) out.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return out;
}

bool is_socket_entry(const fs::path& path) {
  std::error_code ec;
  return fs::is_socket(fs::symlink_status(path, ec));
}

// A control socket in the folder that stands there now: a master connection still runs through it.
// Only a socket counts: a path with tokens is a pattern, and the other files it could match (a
// script, a key) are no connection's socket.
struct LiveSocket {
  fs::path socket;
  std::string written;  // the ControlPath as the line writes it
  bool pattern = false;
};
std::optional<LiveSocket> live_control_path(std::string_view line, const fs::path& dir, const fs::path& home) {
  for (const auto& word : path_words(line, PathUse::Moves)) {
    if (word.keyword != "controlpath") continue;
    const auto named = expand_path_word(word.text, home);
    if (!named) continue;
    for (const auto& match : existing_matches(*named)) {
      if (!is_socket_entry(match) || !strip_dir_prefix(match.lexically_normal(), dir.lexically_normal())) continue;
      return LiveSocket{match.lexically_normal(), word.text, !named->rest.empty()};
    }
  }
  return std::nullopt;
}

// A command, library or socket run or used from inside the folder: the refusal, when the line names
// one that is there (or one that its tokens pick), or names the folder in a way no one can follow.
std::optional<std::string> run_path_use(std::string_view line, const std::string& host, const std::string& file_text,
                                        const fs::path& dir, const fs::path& home) {
  const auto use = run_paths_in(line, dir, home);
  if (!use) return std::nullopt;
  if (use->unclear) {
    return base::text(base::Msg::RunPathUnclearDelete, host, use->keyword, file_text, to_tilde_identity_path(dir.string(), home));
  }
  for (const auto& word : use->inside) {
    if (word.named.rest.empty() && !entry_exists(word.named.fixed)) continue;
    const auto path_text = word.named.rest.empty() ? to_tilde_identity_path(word.named.fixed.string(), home) : word.text;
    return base::text(base::Msg::FolderFileStillUsed, host, file_text, path_text);
  }
  return std::nullopt;
}

// The first use in one file's text, as the refusal's message.
std::optional<std::string> first_use(std::string_view text, const fs::path& file, const fs::path& dir, const fs::path& home) {
  const auto file_text = to_tilde_ssh_path(file.string(), home);
  std::string block;  // the Host or Match line the lines below it belong to; empty above the first
  for (const auto line : collect_lines(text)) {
    const auto keyword = line_keyword(line);
    const auto line_text = std::string(base::trim_white_space(line));
    if (keyword == "host" || keyword == "match") block = line_text;
    const auto& host = block.empty() ? line_text : block;
    if (auto run = run_path_use(line, host, file_text, dir, home)) return run;
    if (const auto live = live_control_path(line, dir, home)) {
      const auto socket = to_tilde_identity_path(live->socket.string(), home);
      if (!live->pattern) return base::text(base::Msg::FolderFileStillUsed, host, file_text, socket);
      return base::text(base::Msg::ControlSocketStillUsed, host, file_text, line_text, live->written, socket);
    }
    for (const auto& word : path_words(line, PathUse::Kept)) {
      const auto named = expand_path_word(word.text, home);
      if (!named) continue;
      const auto place = path_place(*named, dir);
      if (place == PathPlace::Unknown) {
        return base::text(base::Msg::PathTokensBlockDelete, line_text, file_text, to_tilde_identity_path(dir.string(), home));
      }
      if (place != PathPlace::Inside) continue;
      // A path with tokens below the folder names some file in it, whichever the connection picks.
      if (named->rest.empty() && !names_present_file(word, named->fixed)) continue;
      const auto path_text = named->rest.empty() ? to_tilde_identity_path(named->fixed.string(), home) : word.text;
      return base::text(base::Msg::FolderFileStillUsed, host, file_text, path_text);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> check_folder_files_unused(const fs::path& folder_config, const fs::path& dir,
                                                           const fs::path& home) {
  const auto ssh_dir = home / ".ssh";
  VisitedFiles read_by_ssh;
  (void)parse_ssh_config_file(ssh_dir / "config", ssh_dir, home, read_by_ssh);
  VisitedFiles folder_files;
  (void)parse_ssh_config_file(folder_config, ssh_dir, home, folder_files);
  const fs::path real_dir = canonical_key(dir);
  for (const auto& key : read_by_ssh) {
    if (folder_files.contains(key) || strip_dir_prefix(fs::path(key), real_dir)) continue;
    auto text = read_utf8_file(key);
    if (!text) return std::unexpected(fmt::format("Failed to read config {}: {}", key, text.error().message));
    if (auto use = first_use(*text, key, dir, home)) return std::unexpected(std::move(*use));
  }
  return {};
}

}  // namespace bq::ssh_hosts
