#pragma once
// Names and paths of the tree transfers: the partial name a file is written under until it is
// whole, joining remote paths, and the remote names that may not become local file names.
#include <filesystem>
#include <string>
#include <string_view>

namespace bq::transfer {

// "a.txt" → "a.txt.brisquel-part", "Makefile" → "Makefile..brisquel-part", beside the target.
std::filesystem::path partial_path(const std::filesystem::path& target);
std::string partial_remote_path(std::string_view target);

// DIR + "/" + NAME; no "/" added when DIR is empty or already ends with "/".
std::string join_remote(std::string_view dir, std::string_view name);

// A remote name that is exactly one ordinary local component: not empty, ".", "..", and without "/",
// NUL or a control character (a newline among them). "\" and ":" are ordinary here.
bool is_safe_remote_name(std::string_view name);

// The name with control characters, "\" and non-UTF-8 bytes written as escapes, for messages.
std::string escape_name(std::string_view name);

}  // namespace bq::transfer
