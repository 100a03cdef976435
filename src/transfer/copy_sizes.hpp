#pragma once
// What an scp copy must have made, checked after scp said it was done: scp has been seen to exit 0
// with a file cut short. The regular files at or below an entry (links followed, as scp follows
// them) with their sizes, by their path below the entry ("" for an entry that is itself a file).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bq::transfer {

using FileSizes = std::map<std::string, std::uint64_t>;

[[nodiscard]] std::expected<FileSizes, std::string> local_file_sizes(const std::filesystem::path& entry);

// For the remote shell, with nothing but POSIX tools (`find -L`, `sh`, `wc -c`): one record
// "SIZE ./NAME[/PATH]" ended by a NUL byte per regular file at or below `dir`/`name`, so that a name
// holding a line feed reads back whole; nothing when there is no such entry.
std::string remote_sizes_script(std::string_view dir, std::string_view name);
// Those records read back; an answer that is not such a list is an error.
[[nodiscard]] std::expected<FileSizes, std::string> read_remote_sizes(std::string_view out, std::string_view name);
// The sizes of `dir`/`name` on `host` by ssh, or none when the host could not give them (no POSIX
// shell, as on a host whose account runs cmd.exe or PowerShell; a file it cannot read; no answer):
// the copy's own verdict then stands, and one diagnostic line says the check could not run. A copy
// is never failed only because the check could not be made. The query ends at `stop` (the
// command's cancel flag) with none.
[[nodiscard]] std::optional<FileSizes> remote_sizes_if_answered(const std::string& host, std::string_view dir,
                                                                std::string_view name,
                                                                const std::atomic<bool>* stop = nullptr);

// Passes when `got` holds every file of `want` with at least its size (a file that grew while it
// was copied, a log being written, is what scp read and is kept); else "The copy of NAME[/PATH] is
// incomplete (GOT of WANT bytes)" in the interface language, a missing file counting 0 bytes.
[[nodiscard]] std::expected<void, std::string> check_copy(const FileSizes& want, const FileSizes& got, std::string_view name);

std::uint64_t total_size(const FileSizes& sizes);

}  // namespace bq::transfer
