#pragma once
// Headless mode: no window; the event loop is an Asio loop on the main thread.
#include <functional>
#include <utility>

#include "bridge/server.hpp"
#include "platform/app_handle.hpp"
#include "platform/process_exit.hpp"

namespace bq::bridge {

struct ShellHooks {
  // Builds the dispatcher once the loop and the event sink exist; returns the sink for calls.
  std::function<CommandSink&(EventLoop&, EventSink&, platform::AppHandle&)> wire;
  // Runs on the event-loop thread before the first call (the start-up hook).
  std::function<void()> setup;
  // Window mode: the main window's inner size at start, in physical pixels, given its monitor's size.
  std::function<std::pair<unsigned, unsigned>(unsigned monitor_width, unsigned monitor_height)> initial_window_size;
  // Window mode: the main window's new inner size in physical pixels, once a burst of resizes settles.
  std::function<void(unsigned width, unsigned height)> window_resized;
  // The program's own end, just before the process exits (quit_app, SIGTERM, a window closed directly).
  std::function<void()> before_exit;
};

// Every way the program ends goes through here.
[[noreturn]] inline void end_program(const ShellHooks& hooks, int code) {
  if (hooks.before_exit) hooks.before_exit();
  platform::exit_now(code);
}

// Serves until quit_app or SIGTERM. Prints "Brisquel is serving on http://127.0.0.1:PORT/#token=HEX".
int run_serve_mode(unsigned short port, const ShellHooks& hooks);

}  // namespace bq::bridge
