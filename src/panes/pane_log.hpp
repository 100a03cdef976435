#pragma once
// A pane's log file: the raw output of its program, byte for byte, in the private runtime directory.
// Appends are buffered (a flood would otherwise cost one write per chunk); anyone who reads the file
// flushes the pane's handle first. A log whose write fails (its small RAM-backed directory full, say)
// is marked incomplete and written no further, so the file holds the output whole up to where it
// stops, and its saves and the pane can say so.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
  bool operator==(const LogLoss&) const = default;
};

class PaneLog {
public:
  enum class Open { Truncate, Append };
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Opens (creating it 0600) without following a link, and only a regular file owned by us.
  [[nodiscard]] static std::expected<std::shared_ptr<PaneLog>, std::string> open(const std::filesystem::path& path,
                                                                                 Open mode);
  ~PaneLog();  // flushes
  PaneLog(const PaneLog&) = delete;
  PaneLog& operator=(const PaneLog&) = delete;

  // Appends to the buffer; writes it out when full. From the first failing write on, the log is
  // incomplete: what could not be written and everything after it is dropped.
  void append(std::string_view bytes);
  // Writes out what is buffered.
  void flush();
  const std::filesystem::path& path() const { return path_; }
  // Where and why the log stopped; none while it is whole.
  std::optional<LogLoss> loss();
  // The loss, the first time this is asked after it happened (the pane tells its user once); else none.
  // Cheap while nothing was lost: the output reader asks after every chunk.
  std::optional<LogLoss> take_unreported_loss();

private:
  PaneLog(platform::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void write_out();  // with mutex_ held
  void mark_lost(int err);  // with mutex_ held
  std::mutex mutex_;
  platform::UniqueFd fd_;
  std::filesystem::path path_;
  std::string buffer_;
  std::optional<LogLoss> loss_;
  std::atomic<bool> unreported_{false};
};

// Size and last write of a log file; both 0 when it cannot be inspected (missing, not a regular file).
struct LogFileInfo {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};
LogFileInfo inspect_log_file(const std::filesystem::path& path);

}  // namespace bq::panes
