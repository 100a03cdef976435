#pragma once
// A file written over stays the file it was, as `cp`, `scp` and OpenSSH's `sftp` keep it: a link there
// is written through to the file it names, and that file keeps its owner, group, permission bits, ACL,
// extended attributes and other names. Every copy here first has the whole new content beside the
// file, so a failed copy leaves the old file whole. It then renames the new file over the old one
// where it can make it the same file in all of that; otherwise it fills the old file in place from
// the new one, growing it first, so that a full disk still leaves the old file whole.
// Setuid, setgid, sticky and file capabilities are never carried onto new content.
// One form for each side a file is written on: this machine and an SFTP server here; a host's
// shell in transfer/remote_fill.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bq::transfer {

// Why nothing is written onto a link that names nothing, after the link's path and ": ".
inline constexpr std::string_view kLinkNamesNothing = "the link names nothing, and nothing is written through it";
// Why nothing is written over a device, a FIFO or a socket, after its path and ": ".
inline constexpr std::string_view kNotARegularFile = "not a regular file; nothing was written";
// What a write over a file that failed before any of it changed adds to its reason.
inline constexpr std::string_view kOldFileKept = "nothing was written, and the old file is kept";

// Where a write onto `target` lands: the file a link there names (followed to its end), else
// `target` itself. Refused in words, before anything is written: a link that names nothing, and a
// file this account may not write.
[[nodiscard]] std::expected<std::filesystem::path, std::string> written_over_path(const std::filesystem::path& target);

// Puts the whole new file `staged` (open as `fd`, in any access mode) in the place of `target`, a
// path that written_over_path gave. Nothing there: `staged` gets `new_mode` when given, then is
// renamed into place. A regular file there: as the header says, and `staged` is gone afterwards.
// Anything else there: a plain rename. After a failure `staged` is the caller's to remove.
[[nodiscard]] std::expected<void, std::string> put_over(int fd, const std::filesystem::path& staged,
                                                        const std::filesystem::path& target,
                                                        std::optional<mode_t> new_mode = std::nullopt);
// The same for a staged entry by path: a regular file as above, anything else renamed.
[[nodiscard]] std::expected<void, std::string> put_over(const std::filesystem::path& staged,
                                                        const std::filesystem::path& target);

}  // namespace bq::transfer
