#pragma once
// The native dialogs through which a file pane asks for local files and folders to upload, and for
// where a download goes. Each answers the chosen path or paths, or nothing when cancelled.
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace bq::filer {

std::optional<std::string> pick_file_to_upload(platform::AppHandle& app);
std::optional<std::vector<std::string>> pick_files_to_upload(platform::AppHandle& app);
std::optional<std::string> pick_folder_to_upload(platform::AppHandle& app);
std::optional<std::string> pick_file_to_download(platform::AppHandle& app, const std::string& default_name);
std::optional<std::string> pick_download_dir(platform::AppHandle& app);

}  // namespace bq::filer
