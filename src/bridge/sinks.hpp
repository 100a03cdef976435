#pragma once
// All the bridge knows of the rest of the program: where calls go, and the loop that runs sync work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace bq::bridge {

struct Reply {
  bool ok = true;
  Json value;  // the result, or the failure value (a JSON string, or an object for SSH errors)
};
using Responder = std::move_only_function<void(Reply)>;

// Receives every admitted call. Called on the bridge's network thread; must not block.
struct CommandSink {
  virtual ~CommandSink() = default;
  virtual void call(std::string name, Json args, Responder done) = 0;
};

// Pushes events to every connected page.
struct EventSink {
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
  // pty-output travels as a binary frame: the page rebuilds {pane_id, data, clear_screen, has_visible_content}.
  virtual void emit_pty_output(std::uint8_t pane_id, bool clear_screen, bool has_visible_content,
                               std::span<const std::byte> data) = 0;
  // Flow control for one pane's pty-output: true at once while the pages can take more of it; else
  // waits up to `timeout` for them to catch up. Output readers ask before they emit, and stop reading
  // their PTY meanwhile, so a program that floods its terminal is held back by the kernel instead of
  // filling our memory. Held back are a pane whose output a page has not yet processed (it reports
  // what its terminal has parsed), and every pane while the sockets' queues are full.
  virtual bool wait_for_output_room(std::uint8_t pane_id, std::chrono::milliseconds timeout) {
    (void)pane_id;
    (void)timeout;
    return true;
  }
  // The pane's output so far belongs to a program that is gone: a page that takes over later must not
  // be shown it again.
  virtual void forget_output(std::uint8_t pane_id) { (void)pane_id; }
};

// The event-loop thread: the GTK main loop in the window, an Asio loop in serve mode.
struct EventLoop {
  virtual ~EventLoop() = default;
  virtual void post(std::move_only_function<void()> job) = 0;
};

}  // namespace bq::bridge
