#include "panes/pending_input.hpp"

#include <unistd.h>

#include <cerrno>

namespace bq::panes {

std::size_t write_now(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      done = bytes.size();  // the other side is gone
    }
  }
  return done;
}

std::size_t PendingInput::write_to(int fd) {
  const std::size_t done = write_now(fd, std::string_view(out_).substr(at_));
  at_ += done;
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
