#include "base/sys_error.hpp"
#include "connection_backend/sftp/sftp_copy.hpp"
#include "connection_backend/sftp/failure_cause.hpp"
#include "connection_backend/sftp/pane_work_scope.hpp"
#include "platform/early_writeback.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace bq::sftp {
namespace {

using Kind = CopyError::Kind;

std::unexpected<CopyError> cancelled() { return std::unexpected(CopyError{Kind::Cancelled, "Transfer cancelled"}); }
// A request the cancel cut short (a wait for room or for its reply) is the cancel.
std::unexpected<CopyError> remote(const SftpError& e) {
  if (e.kind == SftpError::Kind::Cancelled) return cancelled();
  return std::unexpected(CopyError{Kind::Remote, e.text()});
}
// An error of a request on `ref`'s file names that file.
std::unexpected<CopyError> remote(const RemoteFileRef& ref, SftpError e) {
  if (e.kind == SftpError::Kind::Status && e.path.empty()) e.path = ref.client->path_of(ref.handle);
  return remote(e);
}
// A WRITE the server refused, with its cause where the server's answer had none (a full disk).
std::unexpected<CopyError> write_refused(const RemoteFileRef& ref, SftpError e, std::uint64_t length) {
  if (e.kind == SftpError::Kind::Cancelled) return cancelled();
  explain_write_failure(*ref.client, e, ref.handle, length);
  return remote(e);
}
std::unexpected<CopyError> local(int err) { return std::unexpected(CopyError{Kind::Local, base::os_error_text(err)}); }
bool is_cancelled(const CopyOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

std::size_t window_for(const CopyOptions& o, std::uint32_t chunk) {
  return std::clamp<std::size_t>(o.max_window_bytes / std::max<std::uint32_t>(chunk, 1), 1, std::max<std::size_t>(o.max_requests, 1));
}

// READs sent to one client in one write.
constexpr std::size_t kReadBatch = 4;
// How far ahead of an upload's reads its file is asked of the disk: a file that is not in the page
// cache then arrives while the writes before it are on their way, not one wait per read.
constexpr std::uint64_t kReadAhead = std::uint64_t{8} << 20;
// Replies that follow one another in the file written with one system call (1 MiB of the common
// 255 KiB reads).
constexpr std::size_t kGatherReplies = 4;

// Replies for consecutive parts of the file, written together at their offset.
class GatheredWrite {
public:
  std::size_t count() const noexcept { return blocks_.size(); }
  // Where the held bytes end.
  std::uint64_t end() const noexcept { return end_; }
  // True when nothing is held or `offset` is where the held bytes end.
  bool follows(std::uint64_t offset) const noexcept { return blocks_.empty() || offset == end_; }
  void add(std::uint64_t offset, Bytes block) {
    if (blocks_.empty()) start_ = end_ = offset;
    end_ += block.size();
    blocks_.push_back(std::move(block));
  }
  // Writes everything held (a short write goes on where it stopped) and empties; the errno, or 0.
  int write_to(int fd) {
    std::vector<iovec> iov;
    for (auto& b : blocks_) iov.push_back({b.data(), b.size()});
    std::size_t first = 0;
    for (std::uint64_t at = start_; first < iov.size();) {
      const ssize_t n = ::pwritev(fd, iov.data() + first, static_cast<int>(iov.size() - first), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;  // a file that takes nothing would hold the copy for ever
      at += static_cast<std::uint64_t>(n);
      for (auto left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t take = std::min(left, iov[first].iov_len);
        iov[first].iov_base = static_cast<std::byte*>(iov[first].iov_base) + take;
        iov[first].iov_len -= take;
        left -= take;
        if (iov[first].iov_len == 0) ++first;
      }
    }
    blocks_.clear();
    return 0;
  }

private:
  std::uint64_t start_ = 0, end_ = 0;
  std::vector<Bytes> blocks_;
};

// While no target has room for the next WRITE, they are looked at again this often, for so long.
constexpr auto kLookAgainAfter = std::chrono::microseconds(200);
constexpr auto kLookAgainFor = std::chrono::milliseconds(5);

// The next target in turn that takes a WRITE of `bytes` at once: a channel whose server is slow to
// drain it does not hold up the others, and the first of them to make room gets the write. When none
// has room for a while, the next in turn (its write waits for room, or fails when the channel stalls).
const RemoteFileRef& next_target(const std::vector<RemoteFileRef>& targets, std::size_t& turn, std::size_t bytes) {
  std::size_t chosen = turn % targets.size();
  // One target has no other to give the write to: its own write waits for room. The clock is read
  // only once a look found no room, not on every write.
  std::optional<std::chrono::steady_clock::time_point> give_up;
  for (bool found = targets.size() == 1; !found;) {
    for (std::size_t i = 0; i < targets.size() && !found; ++i) {
      const std::size_t at = (turn + i) % targets.size();
      found = targets[at].client->write_fits_now(targets[at].handle, bytes);
      if (found) chosen = at;
    }
    if (found) break;
    const auto now = std::chrono::steady_clock::now();
    if (!give_up) give_up = now + kLookAgainFor;
    else if (now >= *give_up) break;
    std::this_thread::sleep_for(kLookAgainAfter);
  }
  turn = chosen + 1;
  return targets[chosen];
}

struct InFlight {
  const RemoteFileRef* ref;
  std::uint64_t offset;
  std::uint32_t length;
  PendingReply pending;
};

}  // namespace

std::expected<std::uint64_t, CopyError> download_to_fd(const std::vector<RemoteFileRef>& sources, int out_fd,
                                                       const CopyOptions& options) {
  // A wait for room or for a reply hears the cancel too: a server that is slow but alive is waited for.
  const PaneWorkScope::Heed heed(options.cancel);
  if (sources.empty()) return std::unexpected(CopyError{Kind::Remote, "no connection"});
  std::uint32_t chunk = sources.front().client->read_length();
  for (const auto& s : sources) chunk = std::min(chunk, s.client->read_length());
  const std::size_t window = window_for(options, chunk);
  // Requests go out a batch to one client at a time once the window has room for a batch; a lone
  // request goes only to keep the queue from running dry.
  const std::size_t batch = std::min(kReadBatch, window);

  std::deque<InFlight> queue;
  std::deque<ReadRange> again;  // the rest of short replies
  GatheredWrite held;           // replies that follow one another, not yet written; they count in the window
  std::uint64_t next = 0, done = 0, written = 0, written_end = 0;
  std::optional<std::uint64_t> eof_at;
  std::size_t turn = 0;
  platform::EarlyWriteback writeback(out_fd);  // the file's pages start for the disk as they are written
  const auto room = [&] { return window - std::min(window, queue.size() + held.count()); };
  const auto more_to_ask = [&] { return !again.empty() || !eof_at; };
  const auto flush = [&]() -> std::expected<void, CopyError> {
    if (held.count() == 0) return {};
    const std::uint64_t end = held.end();
    if (const int err = held.write_to(out_fd); err != 0) return local(err);
    written = done;
    writeback.written_up_to(end);
    if (options.progress) options.progress(written);
    return {};
  };

  for (;;) {
    if (queue.empty()) {
      if (auto ok = flush(); !ok) return std::unexpected(ok.error());
    }
    if (room() >= batch || queue.empty()) {
      std::vector<ReadRange> ranges;
      while (more_to_ask() && (room() >= batch || (queue.empty() && room() > 0))) {
        ranges.clear();
        while (ranges.size() < batch && ranges.size() < room() && more_to_ask()) {
          if (again.empty()) {
            ranges.push_back({next, chunk});
            next += chunk;
          } else {
            ranges.push_back(again.front());
            again.pop_front();
          }
        }
        const RemoteFileRef& ref = sources[turn++ % sources.size()];
        auto pending = ref.client->start_reads(ref.handle, ranges);
        if (!pending) return remote(pending.error());
        for (std::size_t i = 0; i < ranges.size(); ++i)
          queue.push_back({&ref, ranges[i].offset, ranges[i].length, std::move((*pending)[i])});
      }
    }
    if (queue.empty()) break;
    if (is_cancelled(options)) return cancelled();
    InFlight req = std::move(queue.front());
    queue.pop_front();
    auto data = req.ref->client->finish_read(std::move(req.pending), req.length);
    if (!data) return remote(*req.ref, data.error());
    if (data->empty()) {
      eof_at = std::min(eof_at.value_or(req.offset), req.offset);
      continue;
    }
    const std::uint64_t end = req.offset + data->size();
    done += data->size();
    written_end = std::max(written_end, end);
    if (data->size() < req.length) again.push_back({end, static_cast<std::uint32_t>(req.length - data->size())});
    if (!held.follows(req.offset) || held.count() == kGatherReplies) {
      if (auto ok = flush(); !ok) return std::unexpected(ok.error());
    }
    held.add(req.offset, std::move(*data));
  }
  // Every range below the end was either written or asked again, so only data past the end can
  // disagree: a file that shrank meanwhile, or a server that answers both data and end for one place.
  if (!eof_at || written_end > *eof_at || done != *eof_at)
    return std::unexpected(CopyError{Kind::Remote, "Bad message: the server's data does not match the file's end"});
  return *eof_at;
}

std::expected<std::uint64_t, CopyError> upload_from_fd(const std::vector<RemoteFileRef>& targets, int in_fd,
                                                       const CopyOptions& options) {
  // A wait for room or for a reply hears the cancel too: a server that is slow but alive is waited for.
  const PaneWorkScope::Heed heed(options.cancel);
  if (targets.empty()) return std::unexpected(CopyError{Kind::Remote, "no connection"});
  std::uint32_t chunk = targets.front().client->write_length();
  for (const auto& t : targets) chunk = std::min(chunk, t.client->write_length());
  const std::size_t window = window_for(options, chunk);

  struct Write {
    const RemoteFileRef* ref;
    std::uint32_t length;
    PendingReply pending;
  };
  std::deque<Write> queue;
  std::vector<std::byte> buffer(chunk);
  std::uint64_t offset = 0, done = 0, asked_ahead = 0;
  bool at_end = false;
  std::size_t turn = 0;
  for (;;) {
    while (!at_end && queue.size() < window) {
      if (is_cancelled(options)) return cancelled();
      if (offset + kReadAhead / 2 >= asked_ahead) {
        // Only asks: the disk reads while the writes before are on their way.
        (void)::posix_fadvise(in_fd, static_cast<off_t>(asked_ahead), static_cast<off_t>(kReadAhead), POSIX_FADV_WILLNEED);
        asked_ahead += kReadAhead;
      }
      std::size_t have = 0;
      while (have < buffer.size()) {
        const ssize_t n = ::pread(in_fd, buffer.data() + have, buffer.size() - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return local(errno);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
      }
      if (have == 0) {
        at_end = true;
        break;
      }
      const RemoteFileRef& ref = next_target(targets, turn, have);
      auto pending = ref.client->start_write(ref.handle, offset, std::span(buffer).first(have));
      if (!pending) return remote(pending.error());
      queue.push_back({&ref, static_cast<std::uint32_t>(have), std::move(*pending)});
      offset += have;
    }
    if (queue.empty()) break;
    // A file that fits in the window is queued whole at once: the cancel is also heard between replies.
    if (is_cancelled(options)) return cancelled();
    Write w = std::move(queue.front());
    queue.pop_front();
    if (auto ok = w.ref->client->finish_write(std::move(w.pending)); !ok) return write_refused(*w.ref, ok.error(), w.length);
    done += w.length;
    if (options.progress) options.progress(done);
  }
  return done;
}

std::expected<std::uint64_t, CopyError> copy_remote_file(const RemoteFileRef& source, const RemoteFileRef& target,
                                                         const CopyOptions& options) {
  // A wait for room or for a reply hears the cancel too: a server that is slow but alive is waited for.
  const PaneWorkScope::Heed heed(options.cancel);
  const std::uint32_t chunk = std::min(source.client->read_length(), target.client->write_length());
  const std::size_t window = window_for(options, chunk);
  // Reads and writes share one queue in the order they were sent, so the oldest reply is awaited first.
  struct Op {
    bool write;
    std::uint64_t offset;
    std::uint32_t length;
    PendingReply pending;
  };
  std::deque<Op> queue;
  std::deque<std::pair<std::uint64_t, std::uint32_t>> again;  // the rest of short replies
  std::uint64_t next = 0, done = 0, written_end = 0;
  std::optional<std::uint64_t> eof_at;
  for (;;) {
    while (queue.size() < window && (!again.empty() || !eof_at)) {
      auto [offset, length] = again.empty() ? std::pair{next, chunk} : again.front();
      if (again.empty()) next += chunk;
      else again.pop_front();
      auto pending = source.client->start_read(source.handle, offset, length);
      if (!pending) return remote(pending.error());
      queue.push_back({false, offset, length, std::move(*pending)});
    }
    if (queue.empty()) break;
    if (is_cancelled(options)) return cancelled();
    Op op = std::move(queue.front());
    queue.pop_front();
    if (op.write) {
      if (auto ok = target.client->finish_write(std::move(op.pending)); !ok) return write_refused(target, ok.error(), op.length);
      done += op.length;
      if (options.progress) options.progress(done);
      continue;
    }
    auto data = source.client->finish_read(std::move(op.pending), op.length);
    if (!data) return remote(source, data.error());
    if (data->empty()) {
      eof_at = std::min(eof_at.value_or(op.offset), op.offset);
      continue;
    }
    auto pending = target.client->start_write(target.handle, op.offset, *data);
    if (!pending) return remote(pending.error());
    const auto got = static_cast<std::uint32_t>(data->size());
    queue.push_back({true, op.offset, got, std::move(*pending)});
    written_end = std::max(written_end, op.offset + got);
    if (got < op.length) again.emplace_back(op.offset + got, op.length - got);
  }
  if (!eof_at || written_end > *eof_at || done != *eof_at)
    return std::unexpected(CopyError{Kind::Remote, "Bad message: the server's data does not match the file's end"});
  return done;
}

}  // namespace bq::sftp
