#pragma once
// What is kept beside a pane's log file, for a later run that appends to it or a save without its
// handle: where the log misses output (an empty file per gap, whose name holds the place and the
// error, so that it needs no room on the disk that just filled up), and the terminal's width over
// the log ("brisquel-pane-7.log.cols", a line "AT COLUMNS" per change, as far as there is room).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "panes/log_export/export_pane_log.hpp"
#include "platform/unique_fd.hpp"

namespace bq::panes {

// The terminal widths kept at most for one log; later ones are not kept.
inline constexpr std::size_t kMaxKeptWidths = 4096;

struct GapMark {
  std::uint64_t at = 0;  // the log holds the output whole up to here
  int err = 0;           // why writing failed
};

// Keeps a gap at byte `at` of `log`; false when it cannot.
bool keep_gap_mark(const std::filesystem::path& log, std::uint64_t at, int err);
// The gaps kept beside `log`, each with the name that keeps it, in no order.
std::vector<std::pair<std::filesystem::path, GapMark>> gap_marks(const std::filesystem::path& log);
// The widths kept beside `log`, in the order of the log.
std::vector<LogWidth> kept_log_widths(const std::filesystem::path& log);
// The file the widths of `log` are appended to (invalid when it cannot be opened).
platform::UniqueFd open_widths_file(const std::filesystem::path& log);
// Removes all that is kept beside `log`.
void remove_log_marks(const std::filesystem::path& log);

}  // namespace bq::panes
