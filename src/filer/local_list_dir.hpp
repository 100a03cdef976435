#pragma once
// The listing of a local pane: this machine's file system, read directly.
#include <expected>
#include <string>

#include "filer/records.hpp"

namespace bq::filer {

// Lists `path` after a leading "~" is expanded. A directory that is missing, not a directory or not
// readable answers a listing whose `error` says so; only an unknown home directory fails the call.
[[nodiscard]] std::expected<DirListing, std::string> local_list_dir_impl(std::string path);

}  // namespace bq::filer
