/*
 * Builds a request for one native dialog, hands it to the platform layer and sorts the reply into
 * three outcomes: an error, a cancelled dialog or a choice. Every picker goes through ask, which
 * gives a list of paths whatever the kind; those that want a single path pass that list through
 * one.
 */
#include "filer/pickers.hpp"

namespace bq::filer {
namespace {

using Kind = platform::FileDialogRequest::Kind;

std::expected<std::vector<std::string>, std::string> ask(platform::AppHandle& app, Kind kind, std::string title,
                                                       std::string default_name = {}) {
  platform::FileDialogRequest request;
  request.kind = kind;
  request.title = std::move(title);
  request.default_name = std::move(default_name);
  return platform::ask_file_dialog(app, request);
}

// An empty list means cancelled and must be caught before front(), which has no defined result on
// an empty vector.
Picked<std::string> one(std::expected<std::vector<std::string>, std::string> paths) {
  if (!paths) return std::unexpected(std::move(paths.error()));
  if (paths->empty()) return std::nullopt;
  return std::move(paths->front());
}

}  // namespace

Picked<std::string> pick_file_to_upload(platform::AppHandle& app) {
  return one(ask(app, Kind::OpenFile, "Select file to upload"));
}

Picked<std::vector<std::string>> pick_files_to_upload(platform::AppHandle& app) {
  auto paths = ask(app, Kind::OpenFiles, "Select files to upload");
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Does not go through one, which would keep just the first of several chosen files.
  if (paths->empty()) return std::nullopt;
  return std::move(*paths);
}

Picked<std::string> pick_folder_to_upload(platform::AppHandle& app) {
  return one(ask(app, Kind::PickFolder, "Select folder to upload"));
}

Picked<std::string> pick_file_to_download(platform::AppHandle& app, const std::string& default_name) {
  return one(ask(app, Kind::SaveFile, "Save file as", default_name));
}

Picked<std::string> pick_download_dir(platform::AppHandle& app) {
  return one(ask(app, Kind::PickFolder, "Download destination folder"));
}

}  // namespace bq::filer
