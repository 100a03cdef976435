#pragma once
// Turns a pane log into a file the user keeps: the raw bytes, a coloured HTML page, or plain text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::panes {

enum class LogFormat { Raw, Html, Text };

// "raw" and "html" (ASCII letters in any case) pick those forms; every other word ("log", "txt", ...)
// picks plain text.
LogFormat log_format_from_word(std::string_view word);

// A line of the program's own in the decoded forms: where the log's byte `at` begins (a gap in the
// log: what came before it ends there), or at the end when `at` is at or past the log's end.
struct LogNote {
  std::uint64_t at = 0;
  std::string text;
};

// The terminal's width in columns from the log's byte `at` on (0: not known): the decoded forms wrap
// lines as the terminal's rows did.
struct LogWidth {
  std::uint64_t at = 0;
  std::uint16_t columns = 0;
  bool operator==(const LogWidth&) const = default;
};

// Exports `source` to `target`, replacing it. The log is streamed, so its size does not matter; what is
// exported is the log as long as it was when the export began (a running pane may keep appending).
// The result is written beside the target, synced, and renamed over it only when complete (the rename
// synced too), so a failure leaves an existing target as it was and a success is on disk. The error is
// the system's text for the failing step. The `notes` (in the order of the log) stand on lines of their
// own in the decoded forms (a log that misses output says so where); the raw form stays the log's
// bytes, always. The `widths` (in the order of the log) say how wide the terminal was.
[[nodiscard]] std::expected<void, std::string> export_pane_log(const std::filesystem::path& source,
                                                               const std::filesystem::path& target,
                                                               std::string_view format,
                                                               const std::vector<LogNote>& notes = {},
                                                               const std::vector<LogWidth>& widths = {});
// The same from an open log file, read by offset (a pane's own handle: its name may be gone, and its
// appends go on). -1: a log that holds nothing.
[[nodiscard]] std::expected<void, std::string> export_pane_log(int source, const std::filesystem::path& target,
                                                               std::string_view format,
                                                               const std::vector<LogNote>& notes = {},
                                                               const std::vector<LogWidth>& widths = {});

}  // namespace bq::panes
