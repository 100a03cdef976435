#include "panes/log_export/export_pane_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/log_renderer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/unique_fd.hpp"

namespace bq::panes {
namespace {

using platform::UniqueFd;

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kFlushAt = 1024 * 1024;

std::unexpected<std::string> system_text(int err = errno) {
  return std::unexpected(base::errno_text(err));
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_text();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads `limit` bytes of the source from `offset` on in chunks; on_chunk(std::string_view) takes each
// one. By offset: the source may be a pane's own open log, whose appends go on meanwhile.
template <class OnChunk>
std::expected<void, std::string> read_source(int fd, std::uint64_t offset, std::uint64_t limit, OnChunk&& on_chunk) {
  if (fd < 0) return {};
  std::string buf(kReadChunk, '\0');
  while (limit > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit, buf.size()));
    const auto n = ::pread(fd, buf.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_text();
    }
    if (n == 0) break;  // the log was cut short meanwhile
    limit -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
    if (auto ok = on_chunk(std::string_view(buf.data(), static_cast<std::size_t>(n))); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> copy_raw(int in, std::uint64_t limit, int out) {
  if (in < 0) return {};
  off_t offset = 0;
  std::uint64_t left = limit;
  while (left > 0) {
    const auto n = ::copy_file_range(in, &offset, out, nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30)), 0);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return system_text();
    break;  // this pair of file systems cannot copy in the kernel: copy through a buffer
  }
  return read_source(in, static_cast<std::uint64_t>(offset), left, [out](std::string_view chunk) { return write_all(out, chunk); });
}

template <class Renderer>
std::expected<void, std::string> render(int in, std::uint64_t limit, int out, const std::vector<LogNote>& notes,
                                        const std::vector<LogWidth>& widths) {
  Renderer renderer;
  EscapeScanner scanner;
  auto drain = [&]() -> std::expected<void, std::string> {
    for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) {
      renderer.take(item);
      if (renderer.out().size() >= kFlushAt) {
        if (auto ok = write_all(out, renderer.out()); !ok) return ok;
        renderer.out().clear();
      }
    }
    return {};
  };
  auto feed = [&](std::uint64_t from, std::uint64_t to) {
    return read_source(in, from, to - from, [&](std::string_view chunk) {
      scanner.push(chunk);
      return drain();
    });
  };
  // The log in parts, at each change of width and at each gap: what came before a gap ends there,
  // cut off however it was.
  std::uint64_t from = 0;
  std::string at_end;
  std::size_t next_width = 0;
  auto up_to = [&](std::uint64_t at) -> std::expected<void, std::string> {
    for (; next_width < widths.size() && widths[next_width].at <= at; ++next_width) {
      const std::uint64_t to = std::clamp(widths[next_width].at, from, limit);
      if (auto ok = feed(from, to); !ok) return ok;
      from = to;
      renderer.set_columns(widths[next_width].columns);
    }
    const std::uint64_t to = std::clamp(at, from, limit);
    if (auto ok = feed(from, to); !ok) return ok;
    from = to;
    return {};
  };
  for (const auto& note : notes) {
    if (note.at >= limit) {
      at_end.append(at_end.empty() ? "" : "\n").append(note.text);
      continue;
    }
    if (auto ok = up_to(note.at); !ok) return ok;
    scanner.close();
    if (auto ok = drain(); !ok) return ok;
    scanner = EscapeScanner();
    renderer.note(note.text);
  }
  if (auto ok = up_to(limit); !ok) return ok;
  scanner.close();
  if (auto ok = drain(); !ok) return ok;
  renderer.finish(at_end);
  return write_all(out, renderer.out());
}

}  // namespace

LogFormat log_format_from_word(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower == "raw") return LogFormat::Raw;
  if (lower == "html") return LogFormat::Html;
  return LogFormat::Text;
}

std::expected<void, std::string> export_pane_log(const std::filesystem::path& source,
                                                 const std::filesystem::path& target, std::string_view format,
                                                 const std::vector<LogNote>& notes,
                                                 const std::vector<LogWidth>& widths) {
  // Opened without waiting: a pipe planted in the log's place would otherwise hold the export (and its
  // worker) until someone wrote to it. Only a regular file is read.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in) return system_text();
  return export_pane_log(in.get(), target, format, notes, widths);
}

std::expected<void, std::string> export_pane_log(int source, const std::filesystem::path& target,
                                                 std::string_view format, const std::vector<LogNote>& notes,
                                                 const std::vector<LogWidth>& widths) {
  std::uint64_t limit = 0;
  if (source >= 0) {
    struct stat st {};
    if (::fstat(source, &st) != 0) return system_text();
    if (S_ISDIR(st.st_mode)) return system_text(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("the log is not a regular file"));
    // Export what the log holds now; a pane that keeps writing cannot keep the export running forever.
    limit = static_cast<std::uint64_t>(st.st_size);
    (void)::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  // The export is on disk before the call answers: the close flow deletes the pane's log right after
  // a save, and a crash between the two must leave one of them.
  platform::AtomicWriteOptions options;
  options.new_file_mode = 0666;
  options.new_file_takes_umask = true;
  options.plain_errors = true;
  return platform::write_file_atomically_with(target, [&](int out) -> std::expected<void, std::string> {
    switch (log_format_from_word(format)) {
      case LogFormat::Raw: return copy_raw(source, limit, out);
      case LogFormat::Html: return render<HtmlRenderer>(source, limit, out, notes, widths);
      case LogFormat::Text: break;
    }
    return render<TextRenderer>(source, limit, out, notes, widths);
  }, options);
}

}  // namespace bq::panes
