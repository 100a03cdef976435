#pragma once
// Removing one entry of the local file system, a whole directory tree included, without ever
// following a link: the walk works on directory descriptors (openat with O_NOFOLLOW, unlinkat), so a
// link met anywhere, or a directory swapped for a link while the walk runs, is removed as a link and
// what it points to stays whole.
#include <expected>
#include <string>

namespace bq::platform {

// Removes `path` (a file, a link, or a directory with everything below it). The directories of the
// path before its last component are followed as usual. Fails with the errno of the first failure;
// what was removed before it stays removed.
[[nodiscard]] std::expected<void, int> remove_entry(const std::string& path);

}  // namespace bq::platform
