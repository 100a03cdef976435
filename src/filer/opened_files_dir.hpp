#pragma once
// The opened-files directory at start: made private, emptied of every copy that holds nothing unsent,
// and watched. A copy is reported with `file-changed` once its writer has finished with it (closed
// after writing, or renamed onto it) and it has been quiet for kSettleTime, so a save made of several
// writes is one change and a half-written copy is never offered.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "filer/open_file_watcher.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::filer {

inline constexpr std::chrono::milliseconds kSettleTime{300};

// Creates `dir` 0700 (or checks an existing one is a private directory of ours) and removes every
// entry but the hash directories whose copy differs from its recorded baseline, with their records.
[[nodiscard]] std::expected<void, std::string> prepare_opened_files_dir(const std::filesystem::path& dir);

// Prepares the directory below the private runtime directory, records it in `registry` and starts
// the watcher, which the registry keeps. A failure writes one line; opening files still works.
void start_open_file_watcher(OpenFileWatcher& registry, bridge::EventSink* events);

}  // namespace bq::filer
