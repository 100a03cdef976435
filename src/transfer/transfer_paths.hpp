#pragma once
// Names and paths of the tree transfers: the partial name a file is written under until it is
// whole, joining remote paths, and the remote names that may not become local file names.
#include <filesystem>
#include <string>
#include <string_view>

namespace bq::transfer {

// A fresh hidden name beside the target, ".brisquel-part-" and 16 random hex digits: new on every
// call, so each transfer has its own, and never the name of a file the user keeps there. The caller
// creates it exclusively and takes another one when the name is taken.
std::filesystem::path partial_path(const std::filesystem::path& target);
std::string partial_remote_path(std::string_view target);

// How many fresh names a creation tries before it gives up: one taken name is a collision with a
// user's file, several in a row mean something else is wrong.
inline constexpr int kPartialNameTries = 8;

// DIR + "/" + NAME; no "/" added when DIR is empty or already ends with "/".
std::string join_remote(std::string_view dir, std::string_view name);

// A remote name that is exactly one ordinary local component: not empty, ".", "..", and without "/",
// NUL or a control character (a newline among them). "\" and ":" are ordinary here.
bool is_safe_remote_name(std::string_view name);

// The name with control characters, "\" and non-UTF-8 bytes written as escapes, for messages.
std::string escape_name(std::string_view name);

}  // namespace bq::transfer
