#include "bridge/output_credit.hpp"

#include <algorithm>

namespace bq::bridge {

void OutputCredit::sent(std::uint8_t pane, std::size_t bytes) {
  auto& out = outstanding_[pane];
  out += static_cast<std::int64_t>(bytes);
  if (out > kHighMark) held_[pane] = true;
}

bool OutputCredit::acked(std::uint8_t pane, std::uint64_t bytes) {
  acking_ = true;
  auto& out = outstanding_[pane];
  // A report may cover output sent before a reset, or be bogus: never below nothing outstanding.
  out = std::max<std::int64_t>(0, out - static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX)));
  if (held_[pane] && out < kLowMark) {
    held_[pane] = false;
    return true;
  }
  return false;
}

}  // namespace bq::bridge
