#pragma once
// A pane's log file: the raw output of its program, byte for byte, in the private runtime directory.
// Appends are buffered (a flood would otherwise cost one write per chunk); anyone who reads the file
// flushes the pane's handle first. A log whose write fails (its small RAM-backed directory full, say),
// whose file is removed while the pane logs, or that cannot be opened at all is marked incomplete and
// written no further, so the file holds the output whole up to where it stops, and its saves and the
// pane can say so. Where a write failed is kept beside the log (an empty file whose name holds the
// place and the error: it needs no room on a full disk), so a session restored later knows the log
// has a gap there, and the output it appends comes after the gap.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/log_export/export_pane_log.hpp"
#include "platform/unique_fd.hpp"

namespace bq::panes {

// "brisquel-pane-{id}.log" in the private runtime directory; touches no file beyond checking that
// directory. The one place that forms the name.
std::string pane_log_file_name(std::uint8_t pane_id);
[[nodiscard]] std::expected<std::filesystem::path, std::string> pane_log_path(std::uint8_t pane_id);

// Why and where a log stopped: it holds the pane's output whole up to `logged_bytes`, and nothing
// that came later, because a write failed with `reason` (the system's text).
struct LogLoss {
  std::uint64_t logged_bytes = 0;
  std::string reason;
  // A gap an earlier run left: this run's output goes on after it.
  bool earlier_run = false;
  bool operator==(const LogLoss&) const = default;
};

class PaneLog {
public:
  enum class Open { Truncate, Append };
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Opens (creating it 0600) without following a link, and only a regular file owned by us.
  // Truncating forgets the gaps kept beside the file; appending takes them up again.
  [[nodiscard]] static std::expected<std::shared_ptr<PaneLog>, std::string> open(const std::filesystem::path& path,
                                                                                 Open mode);
  // A log that could not be opened (`reason`): it holds nothing, and says so as a lost one does.
  static std::shared_ptr<PaneLog> unopened(std::filesystem::path path, std::string reason);
  // Gaps kept for one log at most: each run adds one at most (a log that fails stops).
  static constexpr std::size_t kMaxGaps = 64;
  ~PaneLog();  // flushes
  PaneLog(const PaneLog&) = delete;
  PaneLog& operator=(const PaneLog&) = delete;

  // Appends to the buffer; writes it out when full. From the first failing write on, the log is
  // incomplete: what could not be written and everything after it is dropped.
  void append(std::string_view bytes);
  // The terminal's width from the next appended byte on, so that the decoded forms wrap lines where
  // the terminal did. Kept beside the log too (a line per change, as far as there is room).
  void note_columns(std::uint16_t columns);
  // The widths noted, in the order of the log (those of earlier runs first).
  std::vector<LogWidth> widths();
  // Writes out what is buffered, and finds a file that was removed meanwhile.
  void flush();
  const std::filesystem::path& path() const { return path_; }
  // The open file (-1 for an unopened log), valid while this handle lives: what the log holds, even
  // once its name is gone. Read it by offset (pread); appends go on meanwhile.
  int file() const { return fd_.get(); }
  // Where output is missing, in the order of the log: the gaps of earlier runs (the log went on after
  // each) and, last, where this run's writing stopped. Empty while the log is whole.
  std::vector<LogLoss> losses();
  // The last of them; none while the log is whole.
  std::optional<LogLoss> loss();
  // The loss, the first time this is asked after it happened (the pane tells its user once); else none.
  // Cheap while nothing was lost: the output reader asks after every chunk.
  std::optional<LogLoss> take_unreported_loss();

private:
  PaneLog(platform::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void write_out();  // with mutex_ held
  void mark_lost(int err);  // with mutex_ held
  void stop(std::string reason);  // with mutex_ held
  void check_still_named();  // with mutex_ held
  void take_up_gaps();
  std::optional<LogLoss> last_loss() const;  // with mutex_ held
  std::mutex mutex_;
  platform::UniqueFd fd_;
  std::filesystem::path path_;
  std::string buffer_;
  std::optional<LogLoss> loss_;
  std::vector<LogLoss> earlier_;  // gaps of earlier runs
  std::vector<LogWidth> widths_;
  std::uint64_t accepted_ = 0;  // bytes of the file and the buffer
  platform::UniqueFd widths_file_;
  std::chrono::steady_clock::time_point last_name_check_{};
  std::atomic<bool> unreported_{false};
};

// Size and last write of a log file; both 0 when it cannot be inspected (missing, not a regular file).
struct LogFileInfo {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};
LogFileInfo inspect_log_file(const std::filesystem::path& path);
// The same of an open log file (one whose name may be gone).
LogFileInfo inspect_log_file(int fd);

// Deletes a pane's log file and what is kept beside it; a missing file is no failure.
void remove_log_file(const std::filesystem::path& path);

}  // namespace bq::panes
