#pragma once
// What one page has been sent of each pane's output and not yet reported as processed by its
// terminal. A pane is held while too much of its output is outstanding, and let go again only once
// the page has caught up well below that, so a reader that is held starts again with room for a burst.
// A page that has never reported anything holds nothing back: old pages and test clients are paced by
// the socket alone.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace bq::bridge {

class OutputCredit {
public:
  static constexpr std::int64_t kHighMark = std::int64_t{4} << 20;
  static constexpr std::int64_t kLowMark = std::int64_t{2} << 20;

  void sent(std::uint8_t pane, std::size_t bytes);
  // True when this report lets the pane go (it was held and is now below the low mark).
  bool acked(std::uint8_t pane, std::uint64_t bytes);
  bool held(std::uint8_t pane) const { return acking_ && held_[pane]; }
  std::int64_t outstanding(std::uint8_t pane) const { return outstanding_[pane]; }

private:
  std::array<std::int64_t, 256> outstanding_{};
  std::bitset<256> held_;
  bool acking_ = false;
};

}  // namespace bq::bridge
