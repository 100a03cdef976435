#pragma once
// Whole-file writes that never leave a half-written file: temp file beside the target, fsync, rename.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace bq::platform {

struct AtomicWriteOptions {
  // Mode for a file that does not exist yet; an existing file keeps its own mode.
  mode_t new_file_mode = 0600;
  // Called after the temporary file is written and synced, before the rename (tests simulate a crash).
  bool (*before_rename)(const std::filesystem::path& temp) = nullptr;
};

// Writes `content` to `path`. A symlinked target is written through to the file it points at.
// On any failure the old file is left whole and the temporary file is removed.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                                     std::string_view content,
                                                                     const AtomicWriteOptions& options = {});

// Reads a whole regular file. Fails when it is missing, unreadable or anything else (a pipe planted at
// the path never holds the reader).
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace bq::platform
