#pragma once
// Plain copies on the local disk for local file panes and the file manager's paste. A file is written
// to a partial file beside its target and renamed into place when whole, so a failed copy leaves the
// old target as it was. A copy of a file onto itself is refused (it would empty the file). Inside a
// copied tree a symbolic link is made again as a link, never followed: following one can leave the
// tree or loop. The first error ends a copy; what was copied before it stays. A set `cancel` flag ends
// a copy before its next entry or block ("Transfer cancelled"); the file under way is given up.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bq::transfer {

// Creates `dst` (and its parents) and copies the entries of `src` into it; existing files are replaced,
// existing folders copied into. Both paths are used as given.
[[nodiscard]] std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& src,
                                                                  const std::filesystem::path& dst,
                                                                  const std::atomic<bool>* cancel = nullptr);
// The entries of folder `src` into `dst` (no "~" left), created when missing, merged when present.
[[nodiscard]] std::expected<void, std::string> copy_dir_into(const std::string& src, const std::string& dst,
                                                             const std::atomic<bool>* cancel = nullptr);
// One file; an existing `dst` is replaced, a missing parent folder is an error.
[[nodiscard]] std::expected<void, std::string> local_copy_file(const std::string& src, const std::string& dst,
                                                               const std::atomic<bool>* cancel = nullptr);
// Each path below `base_path` to the same relative place below `save_to_dir`.
[[nodiscard]] std::expected<void, std::string> local_copy_items_relative(const std::vector<std::string>& paths,
                                                                         const std::string& save_to_dir,
                                                                         const std::string& base_path);

}  // namespace bq::transfer
