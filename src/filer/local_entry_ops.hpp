#pragma once
// The entry commands on the local route: this machine's own file system, a leading "~" expanded.
// Failures read as the file panes show I/O errors: "File exists (os error 17)".
#include <expected>
#include <optional>
#include <string>

namespace bq::filer {

// Makes exactly one folder: an existing entry of the name or a missing parent fails.
[[nodiscard]] std::expected<void, std::string> local_mkdir(const std::string& path, const std::string& name);
// Creates an empty file; an existing entry of the name (a link included) is left exactly as it is,
// and no link is ever followed to create its target. "", "." and ".." fail: they name a folder.
[[nodiscard]] std::expected<void, std::string> local_touch(const std::string& path, const std::string& name);
// Removes a file, a link or a whole tree without following any link; refuses the root, the home
// directory and paths without a final name; a missing entry is an error.
[[nodiscard]] std::expected<void, std::string> local_delete(const std::string& path);
// Renames within `path`; never replaces an existing entry of the new name.
[[nodiscard]] std::expected<void, std::string> local_rename(const std::string& path, const std::string& old_name,
                                                            const std::string& new_name);
// Runs this system's `chmod`, then `chown` when an owner is given, by argv.
[[nodiscard]] std::expected<void, std::string> local_chmod(const std::string& path, const std::optional<std::string>& mode,
                                                           const std::optional<std::string>& owner);

}  // namespace bq::filer
