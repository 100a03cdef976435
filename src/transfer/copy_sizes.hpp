#pragma once
// What an scp copy must have made, checked after scp said it was done: scp has been seen to exit 0
// with a file cut short. The regular files at or below an entry (links followed, as scp follows
// them) with their sizes, by their path below the entry ("" for an entry that is itself a file).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace bq::transfer {

using FileSizes = std::map<std::string, std::uint64_t>;

[[nodiscard]] std::expected<FileSizes, std::string> local_file_sizes(const std::filesystem::path& entry);

// For the remote shell: one "SIZE ./NAME[/PATH]" line per regular file at or below `dir`/`name`;
// nothing when there is no such entry.
std::string remote_sizes_script(std::string_view dir, std::string_view name);
// Those lines read back; an answer that is not such a list is an error.
[[nodiscard]] std::expected<FileSizes, std::string> read_remote_sizes(std::string_view out, std::string_view name);

// Passes when `got` holds every file of `want` at its size; else "The copy of NAME[/PATH] is
// incomplete (GOT of WANT bytes)" in the interface language, a missing file counting 0 bytes.
[[nodiscard]] std::expected<void, std::string> check_copy(const FileSizes& want, const FileSizes& got, std::string_view name);

std::uint64_t total_size(const FileSizes& sizes);

}  // namespace bq::transfer
