#pragma once
// Whole-file writes that never leave a half-written file: temp file beside the target, fsync, rename.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace bq::platform {

struct AtomicWriteOptions {
  // Mode for a file that does not exist yet; an existing file keeps its own mode.
  mode_t new_file_mode = 0600;
  // A new file gets new_file_mode less the umask, as any file the user saves does (exports).
  bool new_file_takes_umask = false;
  // Failures are the system's text alone, for messages that name the file themselves.
  bool plain_errors = false;
  // False skips both fsyncs: for the program's own bookkeeping, written often, that a power loss may
  // take back to an older whole version (a rename still never leaves half a file).
  bool durable = true;
  // Called after the temporary file is written and synced, before the rename (tests simulate a crash).
  bool (*before_rename)(const std::filesystem::path& temp) = nullptr;
};

// Writes `content` to `path`. A symlinked target is written through to the file it points at.
// On any failure the old file is left whole and the temporary file is removed.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                                     std::string_view content,
                                                                     const AtomicWriteOptions& options = {});

// The same for content written by `fill` into the descriptor it is given (streamed, of any size);
// a failure of `fill` is the call's failure, with its text.
using FileFiller = std::function<std::expected<void, std::string>(int fd)>;
[[nodiscard]] std::expected<void, std::string> write_file_atomically_with(const std::filesystem::path& path,
                                                                          const FileFiller& fill,
                                                                          const AtomicWriteOptions& options = {});

// Reads a whole regular file. Fails when it is missing, unreadable or anything else (a pipe planted at
// the path never holds the reader).
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace bq::platform
