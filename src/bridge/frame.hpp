#pragma once
// One outgoing WebSocket message as the hub and the sessions queue it.
#include <cstddef>
#include <string>

namespace bq::bridge {

struct Frame {
  bool binary;
  std::string data;
  bool counted = false;  // an event: its bytes are in the hub's queued total until written or dropped
  int pane = -1;         // pty-output: the pane, whose data bytes the page reports back once processed
  std::size_t pane_bytes = 0;
};

}  // namespace bq::bridge
