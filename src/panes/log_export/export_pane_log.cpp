#include "panes/log_export/export_pane_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/log_renderer.hpp"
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

// The export's output: a fresh file beside the target, renamed over it by commit(); removed otherwise.
class ReplacingFile {
public:
  static std::expected<ReplacingFile, std::string> create(std::filesystem::path target) {
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) target = std::filesystem::weakly_canonical(target, ec);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    auto temp = dir / fmt::format(".brisquel-export-{:016x}.tmp", rng());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) return system_text();
    // Replacing a file keeps its access rights, as overwriting it in place would.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd.get(), st.st_mode & 07777);
    return ReplacingFile(std::move(target), std::move(temp), std::move(fd));
  }
  ReplacingFile(ReplacingFile&& other) noexcept
      : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::move(other.fd_)),
        committed_(std::exchange(other.committed_, true)) {}
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile() {
    fd_.reset();
    if (!committed_) ::unlink(temp_.c_str());
  }
  int fd() const { return fd_.get(); }
  std::expected<void, std::string> commit() {
    if (::close(fd_.release()) != 0) return system_text();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return system_text();
    committed_ = true;
    return {};
  }

private:
  ReplacingFile(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)) {}
  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Reads the source up to `limit` bytes in chunks; on_chunk(std::string_view) takes each one.
template <class OnChunk>
std::expected<void, std::string> read_source(int fd, std::uint64_t limit, OnChunk&& on_chunk) {
  std::string buf(kReadChunk, '\0');
  while (limit > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit, buf.size()));
    const auto n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_text();
    }
    if (n == 0) break;  // the log was cut short meanwhile
    limit -= static_cast<std::uint64_t>(n);
    if (auto ok = on_chunk(std::string_view(buf.data(), static_cast<std::size_t>(n))); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> copy_raw(int in, std::uint64_t limit, int out) {
  std::uint64_t left = limit;
  while (left > 0) {
    const auto n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30)), 0);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return system_text();
    break;  // this pair of file systems cannot copy in the kernel: copy through a buffer
  }
  return read_source(in, left, [out](std::string_view chunk) { return write_all(out, chunk); });
}

template <class Renderer>
std::expected<void, std::string> render(int in, std::uint64_t limit, int out) {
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
  auto ok = read_source(in, limit, [&](std::string_view chunk) {
    scanner.push(chunk);
    return drain();
  });
  if (!ok) return ok;
  scanner.close();
  if (ok = drain(); !ok) return ok;
  renderer.finish();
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
                                                 const std::filesystem::path& target, std::string_view format) {
  // Opened without waiting: a pipe planted in the log's place would otherwise hold the export (and its
  // worker) until someone wrote to it. Only a regular file is read.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in) return system_text();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return system_text();
  if (S_ISDIR(st.st_mode)) return system_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("the log is not a regular file"));
  // Export what the log holds now; a pane that keeps writing cannot keep the export running forever.
  const auto limit = static_cast<std::uint64_t>(st.st_size);
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  auto output = ReplacingFile::create(target);
  if (!output) return std::unexpected(output.error());
  std::expected<void, std::string> written;
  switch (log_format_from_word(format)) {
    case LogFormat::Raw: written = copy_raw(in.get(), limit, output->fd()); break;
    case LogFormat::Html: written = render<HtmlRenderer>(in.get(), limit, output->fd()); break;
    case LogFormat::Text: written = render<TextRenderer>(in.get(), limit, output->fd()); break;
  }
  if (!written) return written;
  return output->commit();
}

}  // namespace bq::panes
