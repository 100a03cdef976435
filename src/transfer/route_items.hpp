#pragma once
// The item loops that every route's multi-item transfer shares: the cancel between items, the name
// an uploaded item keeps, and the downloaded entries whose names cannot be local.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "transfer/local_steps.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/transfer_run.hpp"

namespace bq::transfer {

// The name an uploaded item keeps: its last component ("Invalid local path" when it has none that can
// be a remote name).
[[nodiscard]] std::expected<std::string, std::string> item_name(const std::string& local_path);

// DIR + "/" + NAME with DIR's trailing "/" dropped; "/" + NAME under the root.
std::string trim_join(std::string dir, const std::string& name);

// For each item in turn: stops with kCancelled once the run is cancelled, judges the item's name,
// then hands `step` the item, its index and its name. The answer names every entry left out in the
// folders `step` went through (it notes them in `skipped`).
using UploadStep = std::function<Result(const std::string& local, std::uint32_t index, const std::string& name,
                                        SkippedNames& skipped)>;
// `finish`, when given, runs once every item has had its step (the files a route sends together at
// the end), before what was left out is named.
[[nodiscard]] Result upload_each(const TransferRun& run, const std::vector<std::string>& locals, const UploadStep& step,
                                 const std::function<Result()>& finish = {});

// For each entry in turn: stops with kCancelled once the run is cancelled, leaves out a selected entry
// whose name cannot be local, then hands `step` the entry, its target and its index. The answer names
// every entry left out, here and in the folders `step` went through (it notes them in `skipped`).
using DownloadStep = std::function<Result(const std::string& remote, const std::filesystem::path& target,
                                          std::uint32_t index, SkippedNames& skipped)>;
[[nodiscard]] Result download_each(const TransferRun& run, const std::vector<std::string>& paths,
                                   const std::vector<std::filesystem::path>& targets, const std::string& save_to_dir,
                                   const DownloadStep& step);

// The routes of this machine: every entry copied onto its target, parent folders made first; no
// entry is judged by name (a local name is a local name).
using LocalCopyStep = std::function<Result(const std::string& source, const std::filesystem::path& target)>;
[[nodiscard]] Result copy_each(const std::vector<std::string>& paths, const std::string& save_to_dir,
                               const std::string& base_path, const LocalCopyStep& step);

}  // namespace bq::transfer
