#pragma once
// Turns a pane log into a file the user keeps: the raw bytes, a coloured HTML page, or plain text.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace bq::panes {

enum class LogFormat { Raw, Html, Text };

// "raw" and "html" (ASCII letters in any case) pick those forms; every other word ("log", "txt", ...)
// picks plain text.
LogFormat log_format_from_word(std::string_view word);

// Exports `source` to `target`, replacing it. The log is streamed, so its size does not matter; what is
// exported is the log as long as it was when the export began (a running pane may keep appending).
// The result is written beside the target, synced, and renamed over it only when complete (the rename
// synced too), so a failure leaves an existing target as it was and a success is on disk. The error is
// the system's text for the failing step. A `note` ends the decoded forms on a line of its own (a log
// that stops short says so where it stops); the raw form stays the log's bytes, always.
[[nodiscard]] std::expected<void, std::string> export_pane_log(const std::filesystem::path& source,
                                                               const std::filesystem::path& target,
                                                               std::string_view format, std::string_view note = {});

}  // namespace bq::panes
