#pragma once
// For tests that flood panes: a page stand-in that keeps up, and the backend's memory.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"

namespace bq::test {

// Stands in for a page whose terminal processes everything at once: reports every pty-output byte
// received for the panes, as the page does after its terminal has parsed them.
class InstantAcks {
public:
  InstantAcks(BridgeClient& page, std::vector<std::uint8_t> panes);

private:
  std::jthread thread_;
};

// The resident set of a process in KiB (0 when it cannot be read).
std::size_t rss_kib(pid_t pid);

// How much a flood may add to the backend's resident set: its queues are bounded well below this,
// and a flood it buffered without bound would pass it within seconds.
inline constexpr std::size_t kFloodGrowthKib = 128 << 10;

// Types "echo tick''N" into a shell pane twice a second for `duration`, each time waiting for the echoed
// word (a failed wait is a test failure); the slowest echo and the backend's peak resident set.
struct TypingProbe {
  std::chrono::milliseconds slowest{0};
  std::size_t peak_rss_kib = 0;
};
TypingProbe type_while_flooding(BridgeClient& page, std::uint8_t typist, pid_t backend, std::chrono::seconds duration);

}  // namespace bq::test
