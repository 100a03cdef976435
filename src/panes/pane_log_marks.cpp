/*
 * Keeps two kinds of record beside a log, in the log's own directory: gaps, where the file name
 * alone carries the data, and terminal widths, as lines of one text file. Both are found again
 * from the log's path, with no state held in memory. Reading is strict: a name or line that does
 * not parse completely is not used. Opens refuse a symbolic link in the last part of the path.
 */
#include "panes/pane_log_marks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace bq::panes {
namespace {

constexpr std::string_view kGapInfix = ".gap-";

// "brisquel-pane-7.log.gap-524288-28": the log misses output after byte 524288, written when a write
// failed with error 28.
std::string gap_mark_name(const std::filesystem::path& log, std::uint64_t at, int err) {
  return fmt::format("{}{}{}-{}", log.filename().string(), kGapInfix, at, err);
}

// After the log's name and the infix, "524288-28" must remain: 524288 becomes the offset, the dash
// is required, and 28 must reach the end of the name. A name with trailing characters or an error
// of 0 or less is no mark.
std::optional<GapMark> read_gap_mark(std::string_view name, std::string_view log_name) {
  if (!name.starts_with(log_name) || !name.substr(log_name.size()).starts_with(kGapInfix)) return std::nullopt;
  name.remove_prefix(log_name.size() + kGapInfix.size());
  GapMark mark;
  const char* end = name.data() + name.size();
  auto [p, ec] = std::from_chars(name.data(), end, mark.at);
  if (ec != std::errc() || p == end || *p != '-') return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, mark.err);
  if (ec2 != std::errc() || q != end || mark.err <= 0) return std::nullopt;
  return mark;
}

std::filesystem::path widths_path(const std::filesystem::path& log) {
  return log.parent_path() / (log.filename().string() + ".cols");
}

}  // namespace

bool keep_gap_mark(const std::filesystem::path& log, std::uint64_t at, int err) {
  const auto mark = log.parent_path() / gap_mark_name(log, at, err);
  // Without O_EXCL, a mark that already exists for the same place and error counts as kept.
  return platform::UniqueFd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)).get() >= 0;
}

std::vector<std::pair<std::filesystem::path, GapMark>> gap_marks(const std::filesystem::path& log) {
  std::vector<std::pair<std::filesystem::path, GapMark>> marks;
  std::error_code ec;
  const std::string log_name = log.filename().string();
  // An error, such as a missing directory, ends the walk without throwing; the marks found until
  // then are returned.
  for (std::filesystem::directory_iterator it(log.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (auto mark = read_gap_mark(it->path().filename().string(), log_name)) marks.emplace_back(it->path(), *mark);
  }
  return marks;
}

std::vector<LogWidth> kept_log_widths(const std::filesystem::path& log) {
  std::vector<LogWidth> widths;
  platform::UniqueFd in(::open(widths_path(log).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in) return widths;
  // One read takes at most 4096 * 24 = 98304 bytes; what lies beyond that is not looked at.
  std::string text(kMaxKeptWidths * 24, '\0');
  const auto n = ::read(in.get(), text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::string_view rest = text;
  while (widths.size() < kMaxKeptWidths) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short is no width
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    LogWidth width;
    const char* stop = line.data() + line.size();
    auto [p, ec] = std::from_chars(line.data(), stop, width.at);
    // A malformed line ends the reading, and the widths before it are kept.
    if (ec != std::errc() || p == stop || *p != ' ') break;
    auto [q, ec2] = std::from_chars(p + 1, stop, width.columns);
    if (ec2 != std::errc() || q != stop) break;
    // A run that went on from a shorter file (its predecessor's last bytes never reached it) noted
    // its widths from there: they replace what was noted for the bytes that are gone.
    while (!widths.empty() && widths.back().at >= width.at) widths.pop_back();
    // Offsets in the list strictly increase: after 0, 500 and 900, a line at 600 drops 900 and
    // leaves 0, 500, 600.
    widths.push_back(width);
  }
  return widths;
}

platform::UniqueFd open_widths_file(const std::filesystem::path& log) {
  // Appending keeps the lines of earlier runs, which kept_log_widths reads before the new ones.
  return platform::UniqueFd(::open(widths_path(log).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void remove_log_marks(const std::filesystem::path& log) {
  // The marks are collected before the first is unlinked, so the directory does not change while
  // it is being walked.
  for (const auto& [name, mark] : gap_marks(log)) ::unlink(name.c_str());
  ::unlink(widths_path(log).c_str());
}

}  // namespace bq::panes
