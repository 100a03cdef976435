#pragma once
// A page stand-in for tests: opens the bridge WebSocket, says hello with the token, makes calls and
// collects events (pty-output binary frames decoded into {pane_id, data, clear_screen, has_visible_content}).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace bq::test {

struct BridgeReply {
  bool ok = false;
  Json value;
  std::uint64_t frame = 0;  // frames read before it, to compare with wait_output_from's
};

struct BridgeEvent {
  std::string name;
  Json payload;           // for pty-output: pane_id, clear_screen, has_visible_content (data in `bytes`)
  std::string bytes;      // pty-output data
};

struct BridgeClientOptions {
  std::string origin;     // sent as the Origin header when not empty
  bool send_hello = true;
  std::string token_override;  // used instead of the real token when not empty
  std::string page;            // the page load named in the hello (none when empty)
};

class BridgeClient {
public:
  // Connects and (by default) completes the hello/ready exchange. Throws when the socket cannot open.
  BridgeClient(unsigned short port, const std::string& token, BridgeClientOptions options = {});
  ~BridgeClient();
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  bool ready() const;
  // Sends a call and waits for its answer; nullopt when none came in time.
  std::optional<BridgeReply> call(const std::string& cmd, const Json& args = Json::object(),
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends a call without waiting; returns its id.
  std::int64_t send_call(const std::string& cmd, const Json& args = Json::object());
  std::optional<BridgeReply> wait_reply(std::int64_t id, std::chrono::milliseconds timeout);
  void send_text(const std::string& text);

  // Waits for an event that matches (events seen earlier count too); it is left in the list.
  std::optional<BridgeEvent> wait_event(const std::function<bool(const BridgeEvent&)>& match,
                                        std::chrono::milliseconds timeout);
  std::vector<BridgeEvent> events() const;
  // All pty-output bytes of one pane so far, concatenated (the last `output_limit` bytes when limited).
  std::string pty_output(std::uint8_t pane_id) const;
  // Every pty-output byte of the pane ever received, also those a limit dropped.
  std::uint64_t pty_output_total(std::uint8_t pane_id) const;
  // For floods: keeps only the last `bytes` of each pane's output, and pty-output events without data.
  void limit_output(std::size_t bytes);
  // A page that falls behind: while paused nothing more is read from the socket.
  void pause_reading(bool paused);
  // Waits until the pane's output contains `needle`.
  bool wait_output(std::uint8_t pane_id, const std::string& needle, std::chrono::milliseconds timeout);
  // Waits until the pane's output from byte `from` on contains `needle` (output not limited); the number
  // of frames read before the one that completed it, comparable with BridgeReply::frame, or none in time.
  std::optional<std::uint64_t> wait_output_from(std::uint8_t pane_id, std::size_t from, const std::string& needle,
                                                std::chrono::milliseconds timeout);
  // True once the server closed the connection.
  bool closed() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bq::test
