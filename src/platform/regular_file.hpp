#pragma once
// Reading a file that a page or a scan named, when only a plain file will do (key files): a symbolic
// link at the last component is not followed, and directories, devices and fifos are refused before
// anything is read from them.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace bq::platform {

// The file's bytes; fails for a link, anything but a regular file, or more than `max_bytes`.
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::size_t max_bytes);

}  // namespace bq::platform
