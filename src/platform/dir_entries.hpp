#pragma once
// One directory's children with their metadata, read relative to the opened directory so that a
// rename racing the read cannot send a child's lookup elsewhere.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace bq::platform {

// What the enumeration itself says a child is, before anyone looks at it (unknown on some file systems).
enum class ListedKind { Unknown, Directory, Link, Other };

struct DirChild {
  std::string name;                 // the bytes the file system holds
  ListedKind listed = ListedKind::Unknown;
  bool have_metadata = false;       // false when the child vanished or could not be examined
  int error = 0;                    // errno of the failed lookup when there is no metadata
  std::uint32_t mode = 0;           // of the child itself (links not followed)
  std::uint32_t uid = 0, gid = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;        // seconds since 1970-01-01 UTC, negative before
  std::optional<std::int64_t> born; // when the file system keeps a birth time
  bool is_link = false;
  bool target_is_dir = false;       // a link whose final target is a directory
};

struct DirRead {
  std::vector<DirChild> children;   // in the order the file system gives them; no "." and ".."
  std::optional<int> read_error;    // errno when the enumeration stopped early
};

struct DirOpenFailure {
  bool not_a_directory = false;     // missing, or not a directory
  int error = 0;                    // errno of the failed lookup or open otherwise (a folder we may not reach)
};

// Reads every child of `path` (links followed for the directory itself).
[[nodiscard]] std::expected<DirRead, DirOpenFailure> read_directory(const std::string& path);

}  // namespace bq::platform
