#pragma once
// A slow link for tests: a TCP relay on 127.0.0.1 that carries each connection to a target port at a
// bounded rate in each direction (a token bucket with a small burst). Ends its connections and joins
// its threads when the object dies.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "support/loopback.hpp"

namespace bq::test {

class SlowRelay {
public:
  SlowRelay(std::uint16_t target_port, std::size_t bytes_per_second);
  ~SlowRelay();
  SlowRelay(const SlowRelay&) = delete;
  SlowRelay& operator=(const SlowRelay&) = delete;

  std::uint16_t port() const { return listener_.port; }

private:
  void accept_loop();
  void carry(int client, int server) const;

  std::uint16_t target_;
  std::size_t rate_;
  LoopbackListener listener_;
  int stop_fd_ = -1;  // an eventfd, readable once the relay is ending
  std::mutex mutex_;  // guards connections_
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace bq::test
