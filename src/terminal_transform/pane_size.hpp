#pragma once
// The size of a pane's terminal, shared between the code that resizes the pane and the pane's
// output transformer, which reads it once per chunk.
#include <atomic>
#include <cstdint>

namespace bq::terminal_transform {

struct PaneSize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;  // 0: not known (the transformer then never assumes the screen scrolled)
  bool operator==(const PaneSize&) const = default;
};

class PaneSizeCell {
public:
  explicit PaneSizeCell(PaneSize size = {}) : packed_(pack(size)) {}
  void store(PaneSize size) { packed_.store(pack(size), std::memory_order_relaxed); }
  PaneSize load() const {
    const std::uint32_t v = packed_.load(std::memory_order_relaxed);
    return {static_cast<std::uint16_t>(v & 0xFFFF), static_cast<std::uint16_t>(v >> 16)};
  }

private:
  static std::uint32_t pack(PaneSize s) { return static_cast<std::uint32_t>(s.cols) | (static_cast<std::uint32_t>(s.rows) << 16); }
  std::atomic<std::uint32_t> packed_;
};

}  // namespace bq::terminal_transform
