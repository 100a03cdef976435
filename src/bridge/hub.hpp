#pragma once
// The authenticated pages: events go to each of them, and the output readers' flow control asks here
// whether the pages can take more.
//
// A page that names its page load in the hello owns the panes: when another page load says hello (a
// reload, a second tab) the older one is told `page-replaced` and let go, and the new one first gets
// the recent output of every pane again, so its terminals show what the old ones showed. A page load
// that was replaced cannot come back. A reconnection of the same page load gets no replay (its
// terminals still show everything). Clients that name no page load only listen alongside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <set>
#include <string>

#include "bridge/frame.hpp"
#include "bridge/output_credit.hpp"

namespace bq::bridge {

class WsSession;

class Hub {
public:
  // Event bytes that may wait in the sessions' queues before output readers are asked to hold back.
  static constexpr std::size_t kEventHighWater = 8u << 20;

  // Bytes of recent output kept per pane for a page that takes over.
  static constexpr std::size_t kReplayBytes = 512u << 10;
  // Pages that were replaced and are remembered as such.
  static constexpr std::size_t kRetiredPagesKept = 64;

  // False when `page` was replaced before: the session must not be let in.
  [[nodiscard]] bool add(const std::shared_ptr<WsSession>& s, const std::string& page = {});
  void remove(const std::shared_ptr<WsSession>& s);
  bool empty() const;
  void broadcast(const std::shared_ptr<const Frame>& frame);

  // A counted frame left a session's queue (written, or dropped with the session).
  void release(const Frame& frame);
  // The page of `session` has processed `bytes` more of the pane's output.
  void ack(const WsSession* session, std::uint8_t pane, std::uint64_t bytes);
  bool wait_for_room(std::uint8_t pane, std::chrono::milliseconds timeout);
  // The pane's output so far is not to be shown again (its program was started afresh, or it closed).
  void forget_output(std::uint8_t pane);

private:
  struct Replay {
    std::deque<std::shared_ptr<const Frame>> frames;
    std::size_t bytes = 0;
  };
  void keep_for_replay(const std::shared_ptr<const Frame>& frame);  // with mutex_ held
  void send_counted(const std::shared_ptr<WsSession>& s, const std::shared_ptr<const Frame>& frame);  // mutex_ held

  mutable std::mutex mutex_;  // guards sessions_, replay_, owner_, retired_; taken before room_mutex_
  std::map<std::shared_ptr<WsSession>, std::string> sessions_;  // each with its page load (or empty)
  std::map<std::uint8_t, Replay> replay_;
  std::string owner_;  // the page load that took over last
  std::deque<std::string> retired_;
  std::atomic<std::size_t> queued_{0};
  std::mutex room_mutex_;  // guards credits_
  std::condition_variable room_cv_;
  std::map<const WsSession*, OutputCredit> credits_;  // per connected page
};

}  // namespace bq::bridge
