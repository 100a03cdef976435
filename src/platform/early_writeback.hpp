#pragma once
// A file written from the front to the end and made durable once whole (fsync before its rename):
// without help the kernel keeps most of it dirty in memory until that fsync, which then writes it all
// while the caller waits. This asks the kernel to start writing each stretch out as soon as it is
// written, so the disk works while the rest of the file is still arriving and the final fsync has
// only the last stretch left. The request never waits for the disk, and a file where it does not
// apply (a pipe, a file system without it) is written as before.
#include <cstdint>

namespace bq::platform {

class EarlyWriteback {
public:
  explicit EarlyWriteback(int fd) : fd_(fd) {}
  // Bytes up to `end` are written: once a stretch of kStep has gathered since the last request, its
  // write-out starts.
  void written_up_to(std::uint64_t end);

  static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;

private:
  int fd_;
  std::uint64_t started_ = 0;  // write-out was asked for everything below this
  bool works_ = true;          // false once the file refused: no more requests
};

}  // namespace bq::platform
