#pragma once
// Files of file panes opened for local editing: where each copy lies, what it was copied from, and
// what it held when it was last downloaded or sent back (its baseline). The copies live in the
// opened-files directory of the private runtime directory, one 0700 hash directory per remote file.
//
// Beside each hash directory a small record, "<hash>.synced", keeps the digest of the baseline, so a
// copy edited and not sent back is recognised after a restart and never overwritten.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "filer/records.hpp"
#include "filer/remote_stamp.hpp"
#include "platform/dir_watcher.hpp"
#include "transfer/api.hpp"

namespace bq::filer {

struct OpenedFileEntry {
  std::string pane_type;
  std::string shell_type;
  std::string remote_path;
  std::optional<std::string> host;
  std::optional<std::uint32_t> pane_id;
  // The copy's size and last-write time (nanoseconds) as last seen: a change notification that finds
  // the same values is not a new change.
  std::uint64_t last_size = 0;
  std::optional<std::int64_t> last_modified;
  // The remote file when the copy was opened or last sent; nothing when it could not be told.
  std::optional<RemoteStamp> remote;
};

// Size and last-write time of a regular file, not following a link; nothing when it is not one.
struct CopyStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};
std::optional<CopyStamp> stamp_of(const std::filesystem::path& path);

// Hex SHA-256 of a file's bytes; empty when it cannot be read.
std::string file_digest(const std::filesystem::path& path);
// Hex SHA-256 of a text's bytes.
std::string text_digest(std::string_view text);

class OpenFileWatcher final : public transfer::OpenedCopies {
public:
  OpenFileWatcher() = default;
  ~OpenFileWatcher() override;

  // The opened-files directory; empty until the setup hook prepared it.
  std::filesystem::path dir() const;
  void set_dir(std::filesystem::path dir);

  // Two opens of one copy run one after the other: the returned lock is held for the whole open. The
  // wait for an earlier open ends without the lock once `stop` turns true (the waiting pane's cancel
  // or close), since an earlier open from another pane may be held by a server that never answers.
  using OpenLock = std::unique_lock<std::timed_mutex>;
  std::optional<OpenLock> lock_open(const std::filesystem::path& temp_path, const std::atomic<bool>* stop);

  // While a copy is being downloaded, its change notifications are the download's, not the user's.
  void begin_download(const std::filesystem::path& temp_path);
  void end_download(const std::filesystem::path& temp_path);

  void put(const std::filesystem::path& temp_path, OpenedFileEntry entry);
  std::optional<OpenedFileEntry> find(const std::filesystem::path& temp_path) const;
  std::size_t size() const;

  // A settled change of `path`: the payload of `file-changed` when it is a recorded copy whose size or
  // time differ from those last seen (which it then records); nothing otherwise. Writes the
  // diagnostic lines of the check.
  std::optional<FileChangedPayload> take_change(const std::filesystem::path& path);

  // Every recorded copy, for a batch that lost notifications.
  std::set<std::filesystem::path> recorded_paths() const;

  // The baseline record beside a copy's hash directory.
  static std::filesystem::path synced_record(const std::filesystem::path& temp_path);
  // True when the copy differs from its baseline (an edit not sent back).
  static bool has_unsent_edit(const std::filesystem::path& temp_path);
  // Records what the copy holds now as its baseline.
  static void write_baseline(const std::filesystem::path& temp_path);

  bool is_opened_copy(const std::string& temp_path) const override;
  void mark_sent(const std::string& temp_path) override;
  // These two stat the remote file on the route the copy came from (sent_back_check.cpp).
  std::expected<void, std::string> check_remote_unchanged(const std::string& temp_path, lib::CallContext& c) override;
  void record_remote(const std::string& temp_path, lib::CallContext& c) override;
  void set_remote(const std::filesystem::path& temp_path, std::optional<RemoteStamp> remote);

  void keep_watcher(std::unique_ptr<platform::DirWatcher> watcher);
  // A new hash directory is watched before its copy is handed out, so the first save is seen.
  void watch_now(const std::filesystem::path& hash_dir);

private:
  static std::string key(const std::filesystem::path& p);

  mutable std::mutex mutex_;  // entries_, downloading_ and dir_
  std::filesystem::path dir_;
  std::map<std::string, OpenedFileEntry> entries_;
  std::set<std::string> downloading_;

  std::mutex opens_mutex_;  // open_locks_
  std::map<std::string, std::shared_ptr<std::timed_mutex>> open_locks_;

  std::mutex watcher_mutex_;  // watcher_; never held while the watcher's thread waits for it
  std::unique_ptr<platform::DirWatcher> watcher_;
};

}  // namespace bq::filer
