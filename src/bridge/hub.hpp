#pragma once
// The authenticated pages: events go to each of them, and the output readers' flow control asks here
// whether the pages can take more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "bridge/frame.hpp"
#include "bridge/output_credit.hpp"

namespace bq::bridge {

class WsSession;

class Hub {
public:
  // Event bytes that may wait in the sessions' queues before output readers are asked to hold back.
  static constexpr std::size_t kEventHighWater = 8u << 20;

  void add(const std::shared_ptr<WsSession>& s);
  void remove(const std::shared_ptr<WsSession>& s);
  bool empty() const;
  void broadcast(const std::shared_ptr<const Frame>& frame);

  // A counted frame left a session's queue (written, or dropped with the session).
  void release(const Frame& frame);
  // The page of `session` has processed `bytes` more of the pane's output.
  void ack(const WsSession* session, std::uint8_t pane, std::uint64_t bytes);
  bool wait_for_room(std::uint8_t pane, std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<WsSession>> sessions_;
  std::atomic<std::size_t> queued_{0};
  std::mutex room_mutex_;  // guards credits_
  std::condition_variable room_cv_;
  std::map<const WsSession*, OutputCredit> credits_;  // per connected page
};

}  // namespace bq::bridge
