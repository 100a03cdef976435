/*
 * Answers reads and glob patterns as if an edit were already made, by laying its texts, moves and
 * removals over the disk. The constructor lists the moved files at their new places while they
 * still stand at the old ones, so it must run before the edit touches the disk. Reads map a new
 * place back to its old one. The EditedFiles are held by reference and must outlive the overlay.
 */
#include "ssh_hosts/edit_overlay.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// `path` below `dir` (or `dir` itself) moved to below `to`.
std::optional<fs::path> moved_place(const fs::path& path, const fs::path& dir, const fs::path& to) {
  const auto rest = strip_dir_prefix(path, dir);
  if (!rest) return std::nullopt;
  // Joining an empty rest would add a trailing "/" to `to`, and the path would no longer equal the
  // place itself.
  return rest->empty() ? to : to / *rest;
}

}  // namespace

EditOverlay::EditOverlay(const EditedFiles& files) : files_(files) {
  for (const auto& [from, to] : files_.moves) {
    std::error_code ec;
    if (fs::is_regular_file(from, ec)) {
      moved_files_.push_back(to);
      continue;
    }
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) moved_files_.push_back(*moved_place(it->path(), from, to));
    }
  }
}

fs::path EditOverlay::after_moves(const fs::path& path) const {
  // The first move that holds the path decides; its result is not moved again.
  for (const auto& [from, to] : files_.moves) {
    if (auto moved = moved_place(path, from, to)) return *moved;
  }
  return path;
}

std::string EditOverlay::after_moves_in(std::string text) const {
  for (const auto& [from, to] : files_.moves) {
    const auto old_place = from.string();
    for (auto at = text.find(old_place); at != std::string::npos; at = text.find(old_place, at)) {
      const auto end = at + old_place.size();
      // Keeps a move of "/h/.ssh/work" from changing "/h/.ssh/work2/id", where the match ends in
      // the middle of a name.
      const bool whole = end == text.size() || text[end] == '/' || text[end] == ' ' || text[end] == '"';
      if (!whole) {
        at = end;
        continue;
      }
      text.replace(at, old_place.size(), to.string());
      // Searching on after the inserted text keeps a move from "work" to "work/old" from matching
      // its own result forever.
      at += to.string().size();
    }
  }
  return text;
}

std::optional<std::string> EditOverlay::read(const fs::path& path) const {
  const auto place = path.lexically_normal();
  // New texts come first, so a file that is both moved and rewritten reads as rewritten.
  for (const auto& [file, text] : files_.texts) {
    if (file.lexically_normal() == place) return text;
  }
  // A moved place reads what stood at its old place; an old place holds nothing any more.
  for (const auto& [from, to] : files_.moves) {
    // The arguments are swapped to go from new place to old. This runs before the old places are
    // ruled out, so two directories that trade names both still read.
    if (auto old = moved_place(place, to, from)) return disk_.read(*old);
  }
  for (const auto& [from, to] : files_.moves) {
    if (strip_dir_prefix(place, from)) return std::nullopt;
  }
  for (const auto& dir : files_.removed) {
    if (strip_dir_prefix(place, dir)) return std::nullopt;
  }
  return disk_.read(place);
}

std::vector<fs::path> EditOverlay::glob(const std::string& pattern) const {
  std::vector<fs::path> out;
  for (auto& found : disk_.glob(pattern)) {
    // Drops disk matches that the edit deletes or moves away.
    if (read(found)) out.push_back(std::move(found));
  }
  const auto matches = [&](const fs::path& path) {
    return ::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0;
  };
  for (const auto& [file, text] : files_.texts) {
    if (text && matches(file)) out.push_back(file.lexically_normal());
  }
  for (const auto& file : moved_files_) {
    if (matches(file)) out.push_back(file);
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  // A file on disk that also has a new text was added twice; unique removes only neighbours, hence
  // the sort first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bq::ssh_hosts
