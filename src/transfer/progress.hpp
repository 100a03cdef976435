#pragma once
// `transfer-progress` for every emitter. A pane's events are thinned to one per 100 ms (the page shows
// a status line, and a fast copy would otherwise send thousands of them); the rest are dropped. A
// command's reporter is closed when the command ends, so no event of it arrives after its answer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "bridge/sinks.hpp"
#include "transfer/records.hpp"

namespace bq::transfer {

class ProgressThrottle {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  explicit ProgressThrottle(Clock clock = [] { return std::chrono::steady_clock::now(); });
  // True when the pane may emit now, which starts its next interval.
  bool admit(std::uint32_t pane_id);

private:
  Clock clock_;
  std::mutex mutex_;  // guards last_
  std::unordered_map<std::uint32_t, std::chrono::steady_clock::time_point> last_;
};

// One transfer command's emitter.
class ProgressReporter {
public:
  // `throttle`: the application's one, shared by every emitter.
  ProgressReporter(bridge::EventSink* sink, ProgressThrottle& throttle)
      : sink_(sink), throttle_(throttle) {}
  ~ProgressReporter() { close(); }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  void emit(const TransferProgress& progress);
  // After this returns no event of this reporter is sent, even from another thread.
  void close();

private:
  std::mutex mutex_;  // held across the emission, so close() waits for one in progress
  bridge::EventSink* sink_;
  ProgressThrottle& throttle_;
};

// The last component of `path` as text (invalid UTF-8 replaced), empty for a root or "..".
std::string filename_of(const std::filesystem::path& path);

// The built-in transfers' record: `filename` is the path's last component, `progress_text` empty.
void emit_transfer_progress(ProgressReporter& reporter, std::uint32_t pane_id, std::uint32_t file_index,
                            std::uint32_t total_files, std::uint64_t current_bytes, std::uint64_t total_bytes,
                            const std::filesystem::path& path);

}  // namespace bq::transfer
