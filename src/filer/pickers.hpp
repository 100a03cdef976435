#pragma once
// The native dialogs through which a file pane asks for local files and folders to upload, and for
// where a download goes. Each answers the chosen path or paths, or nothing when cancelled; without a
// window each fails with platform::kNoFileDialogs.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace bq::filer {

template <class T>
using Picked = std::expected<std::optional<T>, std::string>;

[[nodiscard]] Picked<std::string> pick_file_to_upload(platform::AppHandle& app);
[[nodiscard]] Picked<std::vector<std::string>> pick_files_to_upload(platform::AppHandle& app);
[[nodiscard]] Picked<std::string> pick_folder_to_upload(platform::AppHandle& app);
[[nodiscard]] Picked<std::string> pick_file_to_download(platform::AppHandle& app, const std::string& default_name);
[[nodiscard]] Picked<std::string> pick_download_dir(platform::AppHandle& app);

}  // namespace bq::filer
