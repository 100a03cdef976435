/*
 * Ties a local copy to the remote file it came from and tells an edit from the effects of a
 * download. An open takes lock_open, brackets its work with begin_download and end_download, and
 * calls put before the bracket closes; take_change later compares the file on disk with the stamp
 * that put stored. A separate test works on contents: write_baseline stores a digest on disk and
 * has_unsent_edit compares the copy with it, without consulting the map. Entries, open locks and
 * the watcher have a mutex each, so waiting for one open does not block lookups.
 */
#include "filer/open_file_watcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/unique_fd.hpp"

namespace bq::filer {
namespace fs = std::filesystem;

std::optional<CopyStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Folded into one integer: 5 s and 7 ns become 5000000007, so two saves within one second differ
  // where the filesystem keeps finer times.
  return CopyStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

namespace {

std::string hex(const unsigned char* bytes, unsigned int len) {
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

}  // namespace

std::string text_digest(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return hex(md, len);
}

std::string file_digest(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last component is a link, so the digest comes back
  // empty instead of describing the link's target.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return {};
  bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::array<char, 65536> buffer{};
  while (ok) {
    const auto n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // End of file leaves ok true, so an empty file gets the digest of zero bytes; an empty string
    // is returned only on failure.
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) == 1;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  return hex(md, len);
}

OpenFileWatcher::~OpenFileWatcher() = default;

// Purely lexical: "/a/./b" and "/a/x/../b" both become "/a/b". It does not touch the disk, so the
// key of a deleted copy can still be found, but links are not resolved.
std::string OpenFileWatcher::key(const fs::path& p) { return p.lexically_normal().string(); }

fs::path OpenFileWatcher::dir() const {
  std::lock_guard lock(mutex_);
  return dir_;
}

void OpenFileWatcher::set_dir(fs::path dir) {
  std::lock_guard lock(mutex_);
  dir_ = std::move(dir);
}

std::optional<OpenFileWatcher::OpenLock> OpenFileWatcher::lock_open(const fs::path& temp_path, const std::atomic<bool>* stop) {
  std::shared_ptr<std::timed_mutex> m;
  {
    // Held only for the lookup, not for the wait below, so an open stuck on one copy does not hold
    // up opens of others.
    std::lock_guard lock(opens_mutex_);
    auto& slot = open_locks_[key(temp_path)];
    if (!slot) slot = std::make_shared<std::timed_mutex>();
    m = slot;
  }
  // The map keeps the mutex alive for the life of the registry, as it keeps the entries.
  OpenLock held(*m, std::defer_lock);
  // Waits in slices of 100 ms so that `stop` is noticed soon after it turns true. It is read only
  // after a failed try: a free lock is granted even if `stop` is already set, and a null `stop`
  // waits without limit.
  while (!held.try_lock_for(std::chrono::milliseconds(100))) {
    if (stop != nullptr && stop->load()) return std::nullopt;
  }
  return held;
}

void OpenFileWatcher::begin_download(const fs::path& temp_path) {
  std::lock_guard lock(mutex_);
  downloading_.insert(key(temp_path));
}

void OpenFileWatcher::end_download(const fs::path& temp_path) {
  std::lock_guard lock(mutex_);
  downloading_.erase(key(temp_path));
}

void OpenFileWatcher::put(const fs::path& temp_path, OpenedFileEntry entry) {
  std::lock_guard lock(mutex_);
  entries_[key(temp_path)] = std::move(entry);
  base::diag("filer_open_file", fmt::format("registered, entries count={}", entries_.size()));
}

std::optional<OpenedFileEntry> OpenFileWatcher::find(const fs::path& temp_path) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key(temp_path));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t OpenFileWatcher::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Returns a copy so the caller can pass each path to take_change, which takes the same
// non-recursive mutex.
std::set<fs::path> OpenFileWatcher::recorded_paths() const {
  std::lock_guard lock(mutex_);
  std::set<fs::path> out;
  for (const auto& [k, _] : entries_) out.insert(k);
  return out;
}

// Comparing and recording happen under one lock, so two notifications of the same save yield one
// payload.
std::optional<FileChangedPayload> OpenFileWatcher::take_change(const fs::path& path) {
  std::lock_guard lock(mutex_);
  const auto k = key(path);
  base::diag("file-watcher", fmt::format("entries count={}, checking path=\"{}\"", entries_.size(), k));
  const auto it = entries_.find(k);
  if (it == entries_.end()) {
    base::diag("file-watcher", "path not in entries, ignored");
    return std::nullopt;
  }
  // Leaves the last seen values alone; the put that ends a successful download replaces them.
  if (downloading_.contains(k)) {
    base::diag("file-watcher", fmt::format("Ignoring download in progress for \"{}\"", k));
    return std::nullopt;
  }
  const auto now = stamp_of(path);
  // A missing copy counts as size 0 with no time. That differs from the stored stamp, so a
  // deletion is reported once, and a repeated notification then matches and is ignored.
  const std::uint64_t size = now ? now->size : 0;
  const std::optional<std::int64_t> modified = now ? std::optional(now->modified_ns) : std::nullopt;
  auto& e = it->second;
  if (size == e.last_size && modified == e.last_modified) {
    base::diag("file-watcher", fmt::format("Ignoring delayed download event for \"{}\"", k));
    return std::nullopt;
  }
  e.last_size = size;
  e.last_modified = modified;
  base::diag("file-watcher", fmt::format("EMIT file-changed for remote_path={}", e.remote_path));
  return FileChangedPayload{path.string(), e.remote_path, e.pane_id, e.pane_type, e.shell_type, e.host};
}

// "<dir>/<hash>/notes.txt" gives "<dir>/<hash>.synced". The record lies outside the hash
// directory, so a search there for the copy cannot pick it up.
fs::path OpenFileWatcher::synced_record(const fs::path& temp_path) {
  const auto hash_dir = temp_path.parent_path();
  return hash_dir.parent_path() / (hash_dir.filename().string() + ".synced");
}

// Compares contents, not times, so a save that leaves the bytes as they were is no edit. A copy
// without a record gives false.
bool OpenFileWatcher::has_unsent_edit(const fs::path& temp_path) {
  if (!stamp_of(temp_path)) return false;
  const auto record = platform::read_file(synced_record(temp_path));
  if (!record) return false;
  const auto digest = file_digest(temp_path);
  return !digest.empty() && digest != *record;
}

void OpenFileWatcher::write_baseline(const fs::path& temp_path) {
  const auto digest = file_digest(temp_path);
  if (digest.empty()) return;
  if (auto written = platform::write_file_atomically(synced_record(temp_path), digest); !written)
    base::diag("filer_open_file", fmt::format("baseline not recorded: {}", written.error()));
}

bool OpenFileWatcher::is_opened_copy(const std::string& temp_path) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(key(temp_path));
}

void OpenFileWatcher::mark_sent(const std::string& temp_path) {
  // The lock is released again before the baseline is written, so hashing a large copy does not
  // block other users of the registry.
  if (!is_opened_copy(temp_path)) return;
  write_baseline(temp_path);
}

// Changes existing entries only; an unknown path is ignored, and an empty `remote` clears the
// stored stamp.
void OpenFileWatcher::set_remote(const fs::path& temp_path, std::optional<RemoteStamp> remote) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key(temp_path)); it != entries_.end()) it->second.remote = remote;
}

void OpenFileWatcher::keep_watcher(std::unique_ptr<platform::DirWatcher> watcher) {
  // A replaced watcher ends (and joins its thread) outside the lock.
  {
    std::lock_guard lock(watcher_mutex_);
    watcher_.swap(watcher);
  }
}

void OpenFileWatcher::watch_now(const fs::path& hash_dir) {
  std::lock_guard lock(watcher_mutex_);
  // Without a watcher there is nothing to do, and a failure below is only logged: the open goes on
  // either way.
  if (!watcher_) return;
  if (auto watched = watcher_->watch_now(hash_dir); !watched) base::diag("file-watcher", fmt::format("error: {}", watched.error()));
}

}  // namespace bq::filer
