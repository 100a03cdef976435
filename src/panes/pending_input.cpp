#include "panes/pending_input.hpp"

#include <unistd.h>

#include <cerrno>

namespace bq::panes {

std::size_t PendingInput::write_to(int fd) {
  const std::size_t before = at_;
  while (at_ < out_.size()) {
    const auto n = ::write(fd, out_.data() + at_, out_.size() - at_);
    if (n > 0) {
      at_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      at_ = out_.size();  // the other side is gone
    }
  }
  const std::size_t done = at_ - before;
  // Moving the rest to the front after every small write would copy a large paste over and over.
  if (at_ == out_.size()) {
    clear();
  } else if (at_ >= out_.size() / 2) {
    out_.erase(0, at_);
    at_ = 0;
  }
  return done;
}

}  // namespace bq::panes
