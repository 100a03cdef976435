#pragma once
// Names for saved logs: default names, formats read from a chosen name, and free names in a folder.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace bq::panes {

using Clock = std::chrono::system_clock;

// Local time as "2026-03-05-09-07-02" (with_separators) or "20260305090702".
std::string local_time_stamp(Clock::time_point when, bool with_separators);

// "output-{pane name made safe}-{local time with separators}.log".
std::string default_log_file_name(std::string_view pane_name, Clock::time_point now);

// The chosen file's extension, lower-cased, when it is txt, log, raw or html; otherwise `fallback`.
std::string log_format_from_path(const std::filesystem::path& path, std::string_view fallback);

// A name in `dir` that no file has: the sanitised `file_name` when free, else "stem.{ts}.ext", then
// "stem.{ts}.2.ext", "stem.{ts}.3.ext" and so on ({ts} from `now` without separators; "log" stands in
// for an empty stem; without an extension the last dot and the extension are left out).
// The name is claimed by creating it empty and exclusively, so two saves never pick the same name; the
// caller writes over the placeholder, or removes it when it cannot.
[[nodiscard]] std::expected<std::filesystem::path, std::string> claim_unique_save_path(
    const std::filesystem::path& dir, std::string_view file_name, Clock::time_point now);

}  // namespace bq::panes
