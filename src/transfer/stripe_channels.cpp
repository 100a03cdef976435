/*
 * The answer is the smaller of two limits, one that grows with the file's size and one with the
 * round trip, both at most 64.
 */
#include "transfer/stripe_channels.hpp"

#include <algorithm>
#include <cmath>

namespace bq::transfer {

std::size_t stripe_channels(std::uint64_t size, std::chrono::steady_clock::duration round_trip, StripeFor what) {
  constexpr std::size_t kMost = 64;
  if (size < kStripeFrom) return 1;
  const std::size_t by_size = static_cast<std::size_t>(std::min<std::uint64_t>(size / kStripeFrom + 1, kMost));
  std::size_t by_round_trip = kMost;
  if (round_trip != std::chrono::steady_clock::duration::max()) {
    const double seconds = std::chrono::duration<double>(round_trip).count();
    // A round trip of 50 ms gives 1e9 * 0.05 / 1280000 = 39.06, so 40 channels; a file of 20 MiB
    // still gets 6.
    const double wanted = std::ceil(kAimBytesPerSecond * std::max(seconds, 0.0) / kChannelWindowBytes);
    by_round_trip = static_cast<std::size_t>(std::clamp(wanted, 1.0, static_cast<double>(kMost)));
  }
  if (what == StripeFor::Upload) by_round_trip = std::max<std::size_t>(by_round_trip, 2);
  return std::min(by_size, by_round_trip);
}

}  // namespace bq::transfer
