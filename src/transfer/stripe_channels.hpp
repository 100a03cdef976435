#pragma once
// How many channels of a session one file is spread over. One channel carries at most its window in
// flight, so over a long round trip one alone cannot fill the line: more are added as the round trip
// grows. On a short one every extra channel only costs the server (a process of its own per channel,
// and its one process that encrypts the connection serving them all) and is slower than one.
// Uploads take two at least: the server writes each channel's part of the file with its own process,
// beside the decryption.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bq::transfer {

// Files this large or larger may go over more than one channel: one more per kStripeFrom of size.
inline constexpr std::uint64_t kStripeFrom = std::uint64_t{4} << 20;
// What one channel has in flight at most (the window of the SSH library's channels) and the rate the
// channels together should be able to reach.
inline constexpr double kChannelWindowBytes = 1280000;
inline constexpr double kAimBytesPerSecond = 1e9;

enum class StripeFor { Download, Upload };

// `round_trip`: the session's shortest (duration::max() when none was measured: as many as the size
// allows). The session's own cap on channels applies after this.
std::size_t stripe_channels(std::uint64_t size, std::chrono::steady_clock::duration round_trip, StripeFor what);

}  // namespace bq::transfer
