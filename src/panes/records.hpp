#pragma once
// The JSON records of the terminal panes: the grid answer, the three event payloads, the log metadata
// answer and the element of save_logs_to_directory's `paneData`.
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace bq::panes {

// Answer of every pane-layout command. Keys: rows, cols, pane_ids.
struct GridConfig {
  std::uint8_t rows = 0;
  std::uint8_t cols = 0;
  std::vector<std::uint8_t> pane_ids;
  bool operator==(const GridConfig&) const = default;
};
const json::RecordSpec<GridConfig>& record_spec(const GridConfig*);

// Payload of `pty-output`; `data` travels as an array of byte values.
struct PtyOutputPayload {
  std::uint8_t pane_id = 0;
  std::vector<std::uint8_t> data;
  bool clear_screen = false;
  bool has_visible_content = false;
};
const json::RecordSpec<PtyOutputPayload>& record_spec(const PtyOutputPayload*);

enum class PaneStatus { Connecting, Connected, Disconnected, Error };
std::span<const std::string_view> enum_words(PaneStatus);

// Payload of `pane-status`.
struct PaneStatusPayload {
  std::uint8_t pane_id = 0;
  PaneStatus status = PaneStatus::Connecting;
};
const json::RecordSpec<PaneStatusPayload>& record_spec(const PaneStatusPayload*);

// Payload of `password-prompt`.
struct PasswordPromptPayload {
  std::uint8_t pane_id = 0;
  bool matched = false;
  std::string matched_text;
};
const json::RecordSpec<PasswordPromptPayload>& record_spec(const PasswordPromptPayload*);

// Payload of `pane-log-incomplete`: the pane's log could not be written whole. It holds the output
// up to `logged_bytes` and nothing after; `reason` is the failed write's error.
struct PaneLogIncompletePayload {
  std::uint8_t pane_id = 0;
  std::uint64_t logged_bytes = 0;
  std::string reason;
};
const json::RecordSpec<PaneLogIncompletePayload>& record_spec(const PaneLogIncompletePayload*);

// Answer of get_pane_log_metadata.
struct PaneLogMetadata {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string file_name;
  // The log misses output (its writing failed, its file went, it could not be opened): the last
  // place where; none while it is whole.
  std::optional<std::uint64_t> incomplete_after;
};
const json::RecordSpec<PaneLogMetadata>& record_spec(const PaneLogMetadata*);

// One element of `paneData` (save_logs_to_directory).
struct BatchLogSaveItem {
  std::uint8_t pane_id = 0;
  std::string file_name;
  std::string format;  // "raw", "html", anything else: plain text
  bool operator==(const BatchLogSaveItem&) const = default;
};
const json::RecordSpec<BatchLogSaveItem>& record_spec(const BatchLogSaveItem*);

}  // namespace bq::panes
