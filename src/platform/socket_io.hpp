#pragma once
// Whole-buffer reads and writes on a blocking stream socket, retried when a signal interrupts them.
// A write never raises SIGPIPE: a peer that has gone is an error like any other.
#include <cstddef>
#include <expected>

namespace bq::platform {

// Sends all `size` bytes; fails with the errno of the failed call.
[[nodiscard]] std::expected<void, int> send_all(int fd, const void* data, std::size_t size);

// Reads exactly `size` bytes; fails with the errno of the failed call, or with 0 when the stream
// ended first.
[[nodiscard]] std::expected<void, int> read_exact(int fd, void* data, std::size_t size);

}  // namespace bq::platform
