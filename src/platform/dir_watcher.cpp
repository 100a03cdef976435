/*
 * Turns inotify events into batches of changed paths, delivered once the tree falls quiet.
 * Starting adds the watches for the whole tree first and then launches one worker, which polls the
 * inotify descriptor and an eventfd used for stopping. Events are gathered in the pending fields,
 * which the worker alone touches, and handed over when a poll runs into the debounce timeout. The
 * map from watch descriptor to directory is shared with watch_now and guarded by its mutex, while
 * pausing is a single atomic flag.
 */
#include "platform/dir_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"

namespace bq::platform {
namespace fs = std::filesystem;
namespace {

// The last two flags steer the adding of a watch and are no events: anything but a directory is
// refused, and a link is not followed.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

struct DirWatcher::Impl {
  UniqueFd inotify;
  UniqueFd wake;  // eventfd: the stop request
  std::chrono::milliseconds debounce{};
  OnBatch on_batch;
  std::atomic<bool> paused{false};
  std::mutex dirs_mutex;  // dirs: the worker and watch_now
  std::unordered_map<int, fs::path> dirs;
  // Touched only by the worker thread after start.
  DirChangeBatch pending;
  std::unordered_set<std::string> pending_seen;
  // Per path of the pending batch: whether its last change finished a write.
  std::unordered_map<std::string, bool> pending_settled;

  // Keeps the first sighting of a path and its order; later events for the same path add nothing
  // to the list.
  void note(const fs::path& path) {
    if (pending_seen.insert(path.string()).second) pending.paths.push_back(path);
  }

  // The latest write event wins: a modify followed by a close after writing leaves true, and one
  // more modify turns it back to false.
  void note_write(const fs::path& path, std::uint32_t mask) {
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) pending_settled[path.string()] = true;
    else if (mask & (IN_MODIFY | IN_CREATE)) pending_settled[path.string()] = false;
  }

  void clear_pending() {
    pending = {};
    pending_seen.clear();
    pending_settled.clear();
  }

  // Watches `dir` and every directory below it; only a failure at `dir` itself is an error (a
  // sub-directory that cannot be watched is left out). With `report`, the entries found count as
  // changed: a directory created after start may have been filled before its watch was in place.
  std::expected<void, std::string> add_tree(const fs::path& dir, bool report) {
    // The watch comes before the listing, so an entry created in between is seen by the listing,
    // by an event or by both; note removes the double.
    if (auto added = watch_one(dir); !added) return added;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (report) note(it->path());
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) (void)add_tree(it->path(), report);
    }
    return {};
  }

  // The lock spans both the adding and the map entry, so the worker cannot look up a descriptor
  // before its path is stored. Adding a directory again returns the same descriptor and overwrites
  // its path, which also gives a directory moved within the tree its new path.
  std::expected<void, std::string> watch_one(const fs::path& dir) {
    std::lock_guard lock(dirs_mutex);
    const int wd = ::inotify_add_watch(inotify.get(), dir.c_str(), kFileEvents);
    if (wd < 0) return std::unexpected(dir.string() + ": " + base::errno_text(errno));
    dirs[wd] = dir;
    return {};
  }

  std::optional<fs::path> dir_of(int wd) {
    std::lock_guard lock(dirs_mutex);
    const auto it = dirs.find(wd);
    if (it == dirs.end()) return std::nullopt;
    return it->second;
  }

  // Empties the kernel's queue into the pending batch. The descriptor is non-blocking, so the read
  // after the last event returns at once and ends the loop.
  void read_events() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const auto n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: drained
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Records vary in length, as len counts the name and its padding. Stepping on here, before
        // the checks, lets each continue below land on the next record.
        at += sizeof(inotify_event) + event->len;
        // An overflow event belongs to no watch and has no path, so it must be handled before the
        // directory lookup.
        if (event->mask & IN_Q_OVERFLOW) {
          pending.overflowed = true;
          continue;
        }
        // The kernel has dropped this watch, for instance because its directory was deleted, so
        // its map entry goes too.
        if (event->mask & IN_IGNORED) {
          std::lock_guard lock(dirs_mutex);
          dirs.erase(event->wd);
          continue;
        }
        const auto dir = dir_of(event->wd);
        if (!dir) continue;
        // An event without a name is about the watched directory itself.
        const auto path = event->len > 0 ? *dir / event->name : *dir;
        note(path);
        if (event->len > 0) note_write(path, event->mask);
        // A new or moved-in directory has no watches below it yet; what it already holds is
        // reported as changed, since no events told of it.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) (void)add_tree(path, true);
      }
    }
  }

  void deliver() {
    DirChangeBatch batch = std::move(pending);
    for (const auto& path : batch.paths)
      if (const auto it = pending_settled.find(path.string()); it != pending_settled.end() && it->second) batch.settled.push_back(path);
    // Needed after the move as well: moving a bool only copies it, and an overflowed flag left set
    // would keep the loop gathering.
    clear_pending();
    // An overflow is delivered even without paths, because the receiver must learn that changes
    // were lost.
    if (paused.load() || (batch.paths.empty() && !batch.overflowed)) return;
    on_batch(std::move(batch));
  }

  // An exception leaving a thread's function would terminate the process, so one thrown by
  // on_batch ends only this worker, with a diagnostic line.
  void run(std::stop_token stop) noexcept {
    try {
      loop(stop);
    } catch (const std::exception& e) {
      base::diag("dir_watcher", e.what());
    } catch (...) {
      base::diag("dir_watcher", "unknown failure");
    }
  }

  void loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      const bool gathering = !pending.paths.empty() || pending.overflowed;
      // Each wake-up starts the wait afresh: with a debounce of 200 ms, changes at 0 and 150 ms
      // are delivered at about 350 ms. With nothing gathered, the poll waits without limit.
      const int timeout = gathering ? static_cast<int>(debounce.count()) : -1;
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        base::diag("dir_watcher", "poll: " + base::errno_text(errno));  // exit: the descriptors failed
        return;
      }
      // Checked before the timeout and the events, so a stop drops whatever was gathered.
      if (fds[1].revents) return;  // exit: stop requested
      if (ready == 0) {
        deliver();  // quiet for the whole debounce time
        continue;
      }
      if (fds[0].revents & (POLLERR | POLLNVAL)) {
        base::diag("dir_watcher", "inotify descriptor failed");  // exit: the descriptors failed
        return;
      }
      read_events();
      // Events are read even while paused, so the queue drains and directories created meanwhile
      // still get their watches; only the gathered changes are thrown away.
      if (paused.load()) clear_pending();
    }
  }

  std::jthread thread;  // keep last: joins before the state above goes away
};

std::expected<std::unique_ptr<DirWatcher>, std::string> DirWatcher::start(const fs::path& root,
                                                                         std::chrono::milliseconds debounce,
                                                                         OnBatch on_batch) {
  auto impl = std::make_unique<Impl>();
  impl->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify) return std::unexpected("inotify_init1: " + base::errno_text(errno));
  impl->wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl->wake) return std::unexpected("eventfd: " + base::errno_text(errno));
  impl->debounce = debounce;
  impl->on_batch = std::move(on_batch);
  if (auto added = impl->add_tree(root, false); !added) return std::unexpected(added.error());
  // The worker keeps a plain pointer, which stays valid because moving the unique_ptr leaves the
  // Impl where it is. The thread starts last, when all it reads is set up.
  auto* raw = impl.get();
  impl->thread = std::jthread([raw](std::stop_token stop) { raw->run(stop); });
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The poll does not see a stop token, so the eventfd write is what wakes it. The join waits for a
// running on_batch to return, so the watcher must not be destroyed from inside that callback.
DirWatcher::~DirWatcher() {
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  impl_->thread.request_stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<void, std::string> DirWatcher::watch_now(const fs::path& dir) { return impl_->watch_one(dir); }

// Only sets the flag: a batch already past the check in deliver still reaches on_batch.
void DirWatcher::pause() { impl_->paused.store(true); }
void DirWatcher::resume() { impl_->paused.store(false); }

}  // namespace bq::platform
