/*
 * Holds one descriptor number, -1 meaning none; a move or release() leaves -1 behind, so the
 * giver's destructor closes nothing.
 */
#pragma once
// An owned file descriptor: closed on destruction, movable, never copied.
#include <unistd.h>

#include <utility>

namespace bq::platform {

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Holding 5 and given 7, this closes 5, keeps 7 and leaves -1 in `other`.
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  // Descriptor 0 is valid and counts as held.
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // The caller must close the returned descriptor.
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

}  // namespace bq::platform
