#pragma once
// Input taken from a pane's queue and not yet accepted by its program's descriptor (a PTY master or a
// channel's socket, non-blocking): written as the other side takes it, never in a blocking write.
#include <cstddef>
#include <string>
#include <string_view>

namespace bq::panes {

// Writes what non-blocking `fd` takes of `bytes` now; answers how many bytes are done with. When the
// other side is gone the rest counts as done too: nothing will ever read it.
std::size_t write_now(int fd, std::string_view bytes);

class PendingInput {
public:
  void add(std::string_view bytes) { out_ += bytes; }
  bool empty() const { return at_ == out_.size(); }
  void clear() {
    out_.clear();
    at_ = 0;
  }
  // Writes what `fd` takes now; answers how many bytes left the buffer. When the descriptor is gone
  // the rest is dropped (and counted): nothing will ever read it.
  std::size_t write_to(int fd);

private:
  std::string out_;
  std::size_t at_ = 0;
};

}  // namespace bq::panes
