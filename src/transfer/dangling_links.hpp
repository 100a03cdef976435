#pragma once
// Links whose target is missing on this machine: a tree transfer leaves them out and names them,
// instead of failing the whole tree at the first one.
#include <filesystem>

namespace bq::transfer {

// `path` is a link, and following it finds nothing (its target, or a folder on the way, is missing,
// or the links go round).
bool is_dangling_link(const std::filesystem::path& path);

// Some entry below the folder `dir` (links not followed) is a link that scp, given the folder whole,
// fails on and then places nothing: one that leads nowhere, or one to a folder (scp follows links to
// files only).
bool holds_link_scp_fails_on(const std::filesystem::path& dir);

}  // namespace bq::transfer
