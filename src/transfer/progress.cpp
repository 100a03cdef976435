/*
 * Passes transfer progress on to a sink, thinned out per pane. emit_transfer_progress shortens the
 * path to a name and hands the event to ProgressReporter::emit, which asks the throttle and then
 * sends a cleaned copy as JSON.
 */
#include "transfer/progress.hpp"

#include "base/utf8.hpp"
#include "json/api.hpp"

namespace bq::transfer {

ProgressThrottle::ProgressThrottle(Clock clock) : clock_(std::move(clock)) {}

bool ProgressThrottle::admit(std::uint32_t pane_id) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  const auto [it, first] = last_.try_emplace(pane_id, now);
  if (first) return true;
  // A refused event leaves the stored time alone, so a steady stream still gets through once per
  // kInterval.
  if (now - it->second < kInterval) return false;
  it->second = now;
  return true;
}

void ProgressReporter::emit(const TransferProgress& progress) {
  // Held through the sink call, so close() waits for an emission under way and the sink is not
  // used after close() returns.
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr || !throttle_.admit(progress.pane_id)) return;
  TransferProgress clean = progress;
  clean.filename = base::decode_lossy(progress.filename);
  clean.progress_text = base::decode_lossy(progress.progress_text);
  try {
    sink_->emit("transfer-progress", json::to_json(clean));
  } catch (...) {
    // A failed emission never stops a transfer.
  }
}

void ProgressReporter::close() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

std::string filename_of(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  if (name == "..") return {};
  if (name.empty() || name == ".") {
    // "a/b/" and "a/b/." name "b"; a root names nothing.
    const auto parent = path.parent_path();
    // Ends the recursion: "." has an empty parent, and "/" is its own parent.
    if (parent.empty() || parent == path || !path.has_relative_path()) return {};
    return filename_of(parent);
  }
  return base::decode_lossy(name);
}

void emit_transfer_progress(ProgressReporter& reporter, std::uint32_t pane_id, std::uint32_t file_index,
                            std::uint32_t total_files, std::uint64_t current_bytes, std::uint64_t total_bytes,
                            const std::filesystem::path& path) {
  reporter.emit({pane_id, file_index, total_files, current_bytes, total_bytes, filename_of(path), ""});
}

}  // namespace bq::transfer
