#pragma once
// Where a download puts each remote entry: the local folder joined with the entry's path below the
// download's base folder; the function itself is the transfer area's, shared with the downloads so
// that the check tests exactly the targets that a download writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/api.hpp"

namespace bq::filer {

using transfer::download_target;

// The names of the entries whose local target already exists (a dangling link too), in order.
std::vector<std::string> check_existing_download_files(const std::vector<std::string>& remote_paths,
                                                       const std::string& save_to_dir, const std::string& base_path);

}  // namespace bq::filer
