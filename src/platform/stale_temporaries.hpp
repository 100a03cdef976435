#pragma once
// Temporary files that an atomic write left behind when the program was killed between creating and
// renaming them. They carry our own name pattern (".<name>.<16 hex digits>.tmp"), so they can be told
// apart from the user's files and removed at start.
#include <chrono>
#include <filesystem>
#include <string_view>

namespace bq::platform {

// True for a name that write_file_atomically gives its temporary files.
bool is_atomic_temporary_name(std::string_view name);

// Removes, directly in `dir`, every regular file of ours with such a name that was last written
// more than `age` ago (a younger one may belong to a write in progress). Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::chrono::seconds age);

}  // namespace bq::platform
