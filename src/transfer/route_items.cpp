/*
 * Walks a transfer's items in order and hands each to the route's step. The first failure ends the
 * loop, and nothing here undoes the items already done. Uploads and downloads gather left-out
 * names in one SkippedNames that forms the answer.
 */
#include "transfer/route_items.hpp"

#include "base/try.hpp"
#include "base/utf8.hpp"

namespace bq::transfer {

namespace fs = std::filesystem;

std::expected<std::string, std::string> item_name(const std::string& local_path) {
  auto name = fs::path(local_path).lexically_normal().filename().string();
  // A trailing slash leaves no filename: "a/b/" yields an empty one, and its parent "a/b" then
  // gives "b".
  if (name.empty()) name = fs::path(local_path).lexically_normal().parent_path().filename().string();
  // The name must survive decoding unchanged, so bytes that are not valid UTF-8 are refused, as is
  // "/", which has no name.
  if (name.empty() || name == ".." || name == "." || base::decode_lossy(name) != name)
    return std::unexpected("Invalid local path");
  return name;
}

std::string trim_join(std::string dir, const std::string& name) {
  while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  // By now "/srv//" is "/srv" and gives "/srv/name"; an empty dir gives "/name", as the root does.
  return dir == "/" ? "/" + name : dir + "/" + name;
}

Result upload_each(const TransferRun& run, const std::vector<std::string>& locals, const UploadStep& step,
                   const std::function<Result()>& finish) {
  const auto total = static_cast<std::uint32_t>(locals.size());
  SkippedNames skipped;
  for (std::uint32_t i = 0; i < total; ++i) {
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    const auto name = BQ_TRY(item_name(locals[i]));
    CHECK_OK(step(locals[i], i, name, skipped));
  }
  if (finish) CHECK_OK(finish());
  return skipped.outcome();
}

// Entry i goes to targets[i], so targets must be at least as long as paths.
Result download_each(const TransferRun& run, const std::vector<std::string>& paths, const std::vector<fs::path>& targets,
                     const std::string& save_to_dir, const DownloadStep& step) {
  SkippedNames skipped;
  for (std::uint32_t i = 0; i < paths.size(); ++i) {
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    // A selected entry's local name is judged as a name met inside a folder is. An entry that is the
    // download's base itself lands on the chosen folder and brings no name of its own.
    if (targets[i] != fs::path(save_to_dir) && skipped.skip(paths[i], targets[i].filename().string())) continue;
    CHECK_OK(step(paths[i], targets[i], i, skipped));
  }
  return skipped.outcome();
}

Result copy_each(const std::vector<std::string>& paths, const std::string& save_to_dir, const std::string& base_path,
                 const LocalCopyStep& step) {
  // Targets for all paths come first, so a failure here leaves nothing copied.
  const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "strip_prefix failed: prefix not found"));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    CHECK_OK(make_parents(targets[i]));
    CHECK_OK(step(paths[i], targets[i]));
  }
  return {};
}

}  // namespace bq::transfer
