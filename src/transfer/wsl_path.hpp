#pragma once
// Paths for the WSL routes. The local system is the WSL environment here, so a local path reaches
// them as it is; only text that names a drive ("C:\…") is turned into the path WSL mounts it under.
#include <string>
#include <string_view>

namespace bq::transfer {

// Every "\" becomes "/"; then a leading letter and ":" become "/mnt/" and the letter in lower case:
// "C:\Users\me" → "/mnt/c/Users/me", "D:" → "/mnt/d", "c:notes" → "/mnt/cnotes". Never fails.
std::string windows_path_to_wsl(std::string_view path);

// True when the text starts with a letter and ":".
bool has_drive_letter(std::string_view path);

// The path a WSL route uses: converted when it names a drive, else unchanged (a "\" in a Linux name
// is part of that name).
std::string local_path_for_wsl(std::string_view path);

}  // namespace bq::transfer
