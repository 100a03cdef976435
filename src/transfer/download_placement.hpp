#pragma once
// Where a download puts each remote entry: the local folder joined with the entry's path below the
// download's base folder. The downloads and the file panes' conflict check share this one function,
// so the check tests exactly the targets that a download writes, and both refuse what would land
// outside the local folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace bq::transfer {

// `save_to_dir` joined with `remote_path`'s components after those of `base_path`; "/" separates
// (a backslash is a character of a name on these hosts), and empty and "." components do not count.
// None when the entry is not below `base_path` (components compare exactly), or when a remaining
// component is "..". An entry equal to the base gives `save_to_dir` itself.
std::optional<std::filesystem::path> download_target(std::string_view save_to_dir, std::string_view remote_path,
                                                     std::string_view base_path);

}  // namespace bq::transfer
