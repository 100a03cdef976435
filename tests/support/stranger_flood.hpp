#pragma once
// Connections to a loopback port from a process of another local account (nobody, through setpriv):
// support/stranger_flood.py, driven from a test. It holds `count` connections, each gone as far as
// `mode` says; with `reopen` it replaces each closed one at once. It connects only when told to, so
// that a test can set up what the stranger's connections meet.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.hpp"

namespace bq::test {

class StrangerFlood {
public:
  enum class Mode { bare, request, upgrade };

  // False where this process cannot run a program as another account (not root, or no nobody).
  static bool possible();

  // Returns once the stranger runs (throws when it does not start).
  StrangerFlood(std::uint16_t port, int count, Mode mode, bool reopen = false);
  ~StrangerFlood();  // ends the stranger
  // The stranger starts connecting.
  void go();
  StrangerFlood(const StrangerFlood&) = delete;
  StrangerFlood& operator=(const StrangerFlood&) = delete;

  // The local ports of the first `count` connections that connected, once all have tried; nullopt
  // when that did not happen within `timeout`.
  std::optional<std::vector<std::uint16_t>> connected(std::chrono::milliseconds timeout);
  // Once at least `closed` of its connections have been closed by the other end: how many response
  // bytes all of them had received by then; nullopt when that did not happen within `timeout`.
  std::optional<std::uint64_t> wait_closed(int closed, std::chrono::milliseconds timeout);

private:
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline);
  platform::SpawnedChild child_;
  std::string buffer_;
};

}  // namespace bq::test
