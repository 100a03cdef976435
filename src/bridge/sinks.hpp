#pragma once
// All the bridge knows of the rest of the program: where calls go, and the loop that runs sync work.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/json.hpp"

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
};

// The event-loop thread: the GTK main loop in the window, an Asio loop in serve mode.
struct EventLoop {
  virtual ~EventLoop() = default;
  virtual void post(std::move_only_function<void()> job) = 0;
};

}  // namespace bq::bridge
