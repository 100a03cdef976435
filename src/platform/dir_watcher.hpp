#pragma once
// Watches a directory tree through inotify: one watch per directory, directories created later
// included, changes gathered until the tree has been quiet for the debounce time and then handed
// over as one batch of distinct paths. Links to directories are not followed.
//
// The worker ends when the watcher is destroyed:
//   exit: the destructor's stop request (the eventfd wakes poll)
//   exit: the inotify descriptor fails (one diagnostic line)
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bq::platform {

struct DirChangeBatch {
  std::vector<std::filesystem::path> paths;  // each once, in the order first seen
  bool overflowed = false;                   // the kernel dropped events: anything may have changed
  // The paths whose last change in the batch finished a write: closed after writing, or a rename
  // onto them. A path still open for writing is in `paths` only.
  std::vector<std::filesystem::path> settled;
};

class DirWatcher {
public:
  using OnBatch = std::function<void(DirChangeBatch)>;

  // Starts watching `root` and everything below it. `on_batch` runs on the watcher's own thread.
  [[nodiscard]] static std::expected<std::unique_ptr<DirWatcher>, std::string> start(
      const std::filesystem::path& root, std::chrono::milliseconds debounce, OnBatch on_batch);

  // Watches `dir`, a directory below the root, at once: the worker adds a new directory only when it
  // reads its creation, so changes made right after the directory was made could be missed. Watching
  // a directory twice is harmless.
  [[nodiscard]] std::expected<void, std::string> watch_now(const std::filesystem::path& dir);

  // While paused, changes are dropped, the gathered ones too. Both are cheap and never fail.
  void pause();
  void resume();

  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  struct Impl;

private:
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bq::platform
