/*
 * Turns pane names, times and chosen paths into log file names, and reserves a free one on disk.
 * Reserving works by trying: the cleaned name is offered to the file system with an exclusive
 * create, and on a clash a time stamp, then also a counter, goes between stem and extension until
 * a create succeeds. Failures other than a clash come back as error text.
 */
#include "panes/log_export/save_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "panes/log_export/text_clean.hpp"

namespace bq::panes {
namespace {

struct NameParts {
  std::string_view stem;                // may be empty
  std::optional<std::string_view> ext;  // absent when there is none or it is empty
};

// The last extension is what follows the last dot, unless that dot opens the name (".bashrc" is all
// stem); "." and ".." have neither part.
NameParts split_name(std::string_view name) {
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  const auto ext = name.substr(dot + 1);
  // "notes." gives the stem "notes" and no extension, "run.tar.gz" gives "run.tar" and "gz". Both
  // parts are views into the caller's string, which must outlive them.
  return {name.substr(0, dot), ext.empty() ? std::nullopt : std::optional(ext)};
}

// True when created (the name is ours now), false when something already has the name.
std::expected<bool, std::string> claim(const std::filesystem::path& path) {
  // O_EXCL makes the test and the creation one step, so no other process can take the name in
  // between. A symbolic link at the path counts as taken, even a dangling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  return std::unexpected(base::errno_text(errno));
}

}  // namespace

std::string local_time_stamp(Clock::time_point when, bool with_separators) {
  const std::time_t t = Clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  const char* form = with_separators ? "%Y-%m-%d-%H-%M-%S" : "%Y%m%d%H%M%S";
  const auto n = std::strftime(buf, sizeof buf, form, &tm);
  return std::string(buf, n);
}

std::string default_log_file_name(std::string_view pane_name, Clock::time_point now) {
  return fmt::format("output-{}-{}.log", sanitize_file_name(pane_name), local_time_stamp(now, true));
}

std::string log_format_from_path(const std::filesystem::path& path, std::string_view fallback) {
  const auto name = path.filename().string();
  const auto ext = split_name(name).ext;
  if (ext) {
    std::string lower(*ext);
    for (auto& c : lower) {
      // Only ASCII letters are folded, whatever the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "txt" || lower == "log" || lower == "raw" || lower == "html") return lower;
  }
  return std::string(fallback);
}

std::expected<std::filesystem::path, std::string> claim_unique_save_path(const std::filesystem::path& dir,
                                                                         std::string_view file_name,
                                                                         Clock::time_point now) {
  const std::string name = sanitize_file_name(file_name);
  const NameParts parts = split_name(name);
  auto try_name = [&](const std::string& candidate) -> std::expected<bool, std::string> {
    return claim(dir / candidate);
  };
  // An empty name, "." or ".." cannot become a file, so these go straight to the stamped form with
  // "log" as the stem, as in "log.20260305090702".
  if (!name.empty() && name != "." && name != "..") {
    auto got = try_name(name);
    if (!got) return std::unexpected(got.error());
    if (*got) return dir / name;
  }
  const std::string stem = parts.stem.empty() ? std::string("log") : std::string(parts.stem);
  const std::string ts = local_time_stamp(now, false);
  auto with_ext = [&](std::string base) {
    if (parts.ext) base.append(".").append(*parts.ext);
    return base;
  };
  // Only a clash goes round again; any other error, such as a missing folder, returns at once
  // instead of looping forever.
  for (unsigned long long n = 1;; ++n) {
    const std::string candidate = with_ext(n == 1 ? fmt::format("{}.{}", stem, ts) : fmt::format("{}.{}.{}", stem, ts, n));
    auto got = try_name(candidate);
    if (!got) return std::unexpected(got.error());
    if (*got) return dir / candidate;
  }
}

}  // namespace bq::panes
