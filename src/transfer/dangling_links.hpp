#pragma once
// Links whose target is missing, on this machine and on a host: a tree transfer leaves them out and
// names them, instead of failing the whole tree at the first one.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::transfer {

// `path` is a link, and following it finds nothing (its target, or a folder on the way, is missing,
// or the links go round).
bool is_dangling_link(const std::filesystem::path& path);

// Some entry at or below the folder `dir` (links to folders followed, never round a loop) is a
// dangling link: scp given the folder whole would fail and place nothing.
bool holds_dangling_link(const std::filesystem::path& dir);

// For the remote shell, POSIX tools only (`find -L` takes a link that still reads as a link once
// followed to be one that leads nowhere): each such path at or below `dir`/`name`, "./NAME/…",
// ended by a NUL byte.
std::string remote_dangling_links_script(std::string_view dir, std::string_view name);

// The dangling links at or below `dir`/`name` on `host`, as remote paths; none when the host could
// not tell (then nothing is taken on trust). Ends at `stop` with none.
std::optional<std::vector<std::string>> remote_dangling_links(const std::string& host, std::string_view dir,
                                                              std::string_view name,
                                                              const std::atomic<bool>* stop = nullptr);

}  // namespace bq::transfer
