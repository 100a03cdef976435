#include "panes/pane_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "platform/paths.hpp"

namespace bq::panes {

std::string pane_log_file_name(std::uint8_t pane_id) { return fmt::format("brisquel-pane-{}.log", pane_id); }

std::expected<std::filesystem::path, std::string> pane_log_path(std::uint8_t pane_id) {
  auto dir = platform::private_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / pane_log_file_name(pane_id);
}

std::expected<std::shared_ptr<PaneLog>, std::string> PaneLog::open(const std::filesystem::path& path, Open mode) {
  const int how = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (mode == Open::Truncate ? 0 : O_APPEND);
  platform::UniqueFd fd(::open(path.c_str(), how, 0600));
  if (!fd) return base::sys_error(fmt::format("open {}", path.string()));
  // Whatever stands at the name must be our own plain file (never a fifo or a device that blocks).
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::sys_error(fmt::format("stat {}", path.string()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{} is not a regular file", path.string()));
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to another user", path.string()));
  if ((st.st_mode & 0077) != 0) ::fchmod(fd.get(), 0600);
  if (mode == Open::Truncate && ::ftruncate(fd.get(), 0) != 0) return base::sys_error(fmt::format("truncate {}", path.string()));
  // Appends go through the buffer; O_APPEND keeps them at the end even if the file is shared.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND);
  return std::shared_ptr<PaneLog>(new PaneLog(std::move(fd), path));
}

PaneLog::~PaneLog() { flush(); }

void PaneLog::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (loss_) return;  // an incomplete log stops where it failed: no gap, nothing after it
  if (buffer_.size() + bytes.size() > kBufferSize) {
    write_out();
    if (loss_) return;
  }
  if (bytes.size() >= kBufferSize) {
    buffer_.assign(bytes);
    write_out();
  } else {
    buffer_.append(bytes);
  }
}

void PaneLog::flush() {
  std::lock_guard lock(mutex_);
  write_out();
}

void PaneLog::write_out() {
  std::string_view rest = buffer_;
  while (!rest.empty() && fd_ && !loss_) {
    const auto n = ::write(fd_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      mark_lost(n < 0 ? errno : EIO);  // disk full or the like: the log stops here
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
}

void PaneLog::mark_lost(int err) {
  // What the file holds is the output up to here: a write that failed part-way wrote a whole prefix.
  struct stat st {};
  const std::uint64_t logged = ::fstat(fd_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  loss_ = LogLoss{logged, base::errno_text(err)};
  unreported_.store(true);
  base::diag("pane_log", fmt::format("{} is incomplete: writing failed after {} bytes: {}", path_.string(), logged, loss_->reason));
}

std::optional<LogLoss> PaneLog::loss() {
  std::lock_guard lock(mutex_);
  return loss_;
}

std::optional<LogLoss> PaneLog::take_unreported_loss() {
  if (!unreported_.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!unreported_.exchange(false)) return std::nullopt;
  return loss_;
}

LogFileInfo inspect_log_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  LogFileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    info.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  return info;
}

}  // namespace bq::panes
