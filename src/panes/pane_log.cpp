#include "panes/pane_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "panes/pane_log_marks.hpp"
#include "platform/paths.hpp"

namespace bq::panes {

std::string pane_log_file_name(std::uint8_t pane_id) { return fmt::format("brisquel-pane-{}.log", pane_id); }

std::expected<std::filesystem::path, std::string> pane_log_path(std::uint8_t pane_id) {
  auto dir = platform::private_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / pane_log_file_name(pane_id);
}

void remove_log_file(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  remove_log_marks(path);
}

std::shared_ptr<PaneLog> PaneLog::unopened(std::filesystem::path path, std::string reason) {
  auto log = std::shared_ptr<PaneLog>(new PaneLog(platform::UniqueFd(), std::move(path)));
  log->loss_ = LogLoss{0, std::move(reason)};
  log->unreported_.store(true);
  return log;
}

std::expected<std::shared_ptr<PaneLog>, std::string> PaneLog::open(const std::filesystem::path& path, Open mode) {
  // Read as well as written: a save reads the log through this handle, also once its name is gone.
  const int how = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (mode == Open::Truncate ? 0 : O_APPEND);
  platform::UniqueFd fd(::open(path.c_str(), how, 0600));
  int cannot_write = 0;
  if (!fd && mode == Open::Append && (errno == EROFS || errno == EACCES)) {
    // A log of an earlier run that can no longer be written is still what that run showed: it is kept
    // for saving, and incomplete from its end on.
    cannot_write = errno;
    fd = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) errno = cannot_write;
  }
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
  auto log = std::shared_ptr<PaneLog>(new PaneLog(std::move(fd), path));
  if (cannot_write != 0) {
    log->take_up_gaps();
    std::lock_guard lock(log->mutex_);
    log->stop(fmt::format("open {}: {}", path.string(), base::errno_text(cannot_write)));
    return log;
  }
  if (mode == Open::Truncate) {
    remove_log_marks(path);
  } else {
    log->take_up_gaps();
  }
  return log;
}

// The gaps an earlier run left in the file it appends to: marks past the file's end belong to some
// other content of the name and go.
void PaneLog::take_up_gaps() {
  const std::uint64_t size = inspect_log_file(fd_.get()).size;
  accepted_ = size;
  widths_ = kept_log_widths(path_);
  std::erase_if(widths_, [&](const LogWidth& w) { return w.at > size; });
  std::vector<GapMark> kept;
  for (const auto& [name, mark] : gap_marks(path_)) {
    if (mark.at > size) ::unlink(name.c_str());
    else kept.push_back(mark);
  }
  std::sort(kept.begin(), kept.end(), [](const GapMark& a, const GapMark& b) { return a.at < b.at; });
  if (kept.size() > kMaxGaps) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxGaps));
  std::lock_guard lock(mutex_);
  for (const auto& mark : kept) earlier_.push_back(LogLoss{mark.at, base::errno_text(mark.err), true});
  if (!earlier_.empty()) {
    unreported_.store(true);
    base::diag("pane_log", fmt::format("{} misses output after {} bytes (an earlier run could not write it): {}",
                                       path_.string(), earlier_.back().logged_bytes, earlier_.back().reason));
  }
}

PaneLog::~PaneLog() { flush(); }

void PaneLog::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (loss_) return;  // an incomplete log stops where it failed: no gap, nothing after it
  // A removed file is found within a second or so of output, not only when the buffer fills.
  if (const auto now = std::chrono::steady_clock::now(); now - last_name_check_ >= std::chrono::seconds(1)) {
    last_name_check_ = now;
    check_still_named();
    if (loss_) return;
  }
  if (buffer_.size() + bytes.size() > kBufferSize) {
    write_out();
    if (loss_) return;
  }
  accepted_ += bytes.size();
  if (bytes.size() >= kBufferSize) {
    buffer_.assign(bytes);
    write_out();
  } else {
    buffer_.append(bytes);
  }
}

void PaneLog::note_columns(std::uint16_t columns) {
  std::lock_guard lock(mutex_);
  if (loss_ || widths_.size() >= kMaxKeptWidths) return;
  bool changed = false;
  if (!widths_.empty() && widths_.back().at == accepted_) {  // nothing was written at the width before
    widths_.pop_back();
    changed = true;
  }
  if (widths_.empty() || widths_.back().columns != columns) {
    widths_.push_back(LogWidth{accepted_, columns});
    changed = true;
  }
  if (!changed) return;
  if (!widths_file_) {
    widths_file_ = open_widths_file(path_);
  }
  if (widths_file_) {
    // Best effort: without room the widths of this run stay in memory only.
    const std::string line = fmt::format("{} {}\n", accepted_, columns);
    (void)!::write(widths_file_.get(), line.data(), line.size());
  }
}

std::vector<LogWidth> PaneLog::widths() {
  std::lock_guard lock(mutex_);
  return widths_;
}

void PaneLog::flush() {
  std::lock_guard lock(mutex_);
  write_out();
  check_still_named();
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
  if (!buffer_.empty()) check_still_named();
  buffer_.clear();
}

// Output written to a file whose name was removed is seen by nobody and gone at exit: from there the
// log is incomplete, holding (through this handle) what reached the file until then.
void PaneLog::check_still_named() {
  if (!fd_ || loss_) return;
  struct stat own {}, named {};
  if (::fstat(fd_.get(), &own) != 0) return;
  const bool named_here = own.st_nlink > 0 && ::lstat(path_.c_str(), &named) == 0 && named.st_ino == own.st_ino &&
                          named.st_dev == own.st_dev;
  if (!named_here) stop("its file was removed while the pane was logging");
}

void PaneLog::mark_lost(int err) {
  stop(base::errno_text(err));
  // Kept beside the log for a later run that appends to it. An empty file takes no room on the disk
  // that just filled up.
  if (!keep_gap_mark(path_, loss_->logged_bytes, err)) base::diag("pane_log", fmt::format("{}: the gap cannot be kept for a later run: {}", path_.string(), base::errno_text(errno)));
}

void PaneLog::stop(std::string reason) {
  // What the file holds is the output up to here: a write that failed part-way wrote a whole prefix.
  const std::uint64_t logged = inspect_log_file(fd_.get()).size;
  loss_ = LogLoss{logged, std::move(reason)};
  unreported_.store(true);
  base::diag("pane_log", fmt::format("{} is incomplete: writing failed after {} bytes: {}", path_.string(), logged, loss_->reason));
}

std::vector<LogLoss> PaneLog::losses() {
  std::lock_guard lock(mutex_);
  auto all = earlier_;
  if (loss_) all.push_back(*loss_);
  return all;
}

std::optional<LogLoss> PaneLog::loss() {
  std::lock_guard lock(mutex_);
  return last_loss();
}

std::optional<LogLoss> PaneLog::last_loss() const {
  if (loss_) return loss_;
  if (!earlier_.empty()) return earlier_.back();
  return std::nullopt;
}

std::optional<LogLoss> PaneLog::take_unreported_loss() {
  if (!unreported_.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!unreported_.exchange(false)) return std::nullopt;
  return last_loss();
}

namespace {

LogFileInfo file_info(const struct stat& st) {
  LogFileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    info.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  return info;
}

}  // namespace

LogFileInfo inspect_log_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return file_info(st);
}

LogFileInfo inspect_log_file(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return file_info(st);
}

}  // namespace bq::panes
