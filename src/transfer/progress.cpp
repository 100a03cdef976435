#include "transfer/progress.hpp"

#include "json/api.hpp"

namespace bq::transfer {

ProgressThrottle::ProgressThrottle(Clock clock) : clock_(std::move(clock)) {}

bool ProgressThrottle::admit(std::uint32_t pane_id) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  const auto [it, first] = last_.try_emplace(pane_id, now);
  if (first) return true;
  if (now - it->second < kInterval) return false;
  it->second = now;
  return true;
}

ProgressThrottle& progress_throttle() {
  static ProgressThrottle throttle;
  return throttle;
}

void ProgressReporter::emit(const TransferProgress& progress) {
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr || !throttle_.admit(progress.pane_id)) return;
  TransferProgress clean = progress;
  clean.filename = valid_utf8(progress.filename);
  clean.progress_text = valid_utf8(progress.progress_text);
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
    if (parent.empty() || parent == path || !path.has_relative_path()) return {};
    return filename_of(parent);
  }
  return valid_utf8(name);
}

void emit_transfer_progress(ProgressReporter& reporter, std::uint32_t pane_id, std::uint32_t file_index,
                            std::uint32_t total_files, std::uint64_t current_bytes, std::uint64_t total_bytes,
                            const std::filesystem::path& path) {
  reporter.emit({pane_id, file_index, total_files, current_bytes, total_bytes, filename_of(path), ""});
}

std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      std::uint32_t cp = b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace bq::transfer
