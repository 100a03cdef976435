/*
 * Runs the bridge with the calling thread as event loop: posted jobs and the signal handler run
 * inside ioc.run(), while the server handles its connections on a thread of its own.
 * run_serve_mode() wires sink, server and app together before it listens, then stays in the loop
 * until end_program() exits the process.
 */
#include "bridge/serve_mode.hpp"

#include "bridge/late_sink.hpp"

#include <boost/asio.hpp>

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "platform/event_loop_thread.hpp"
#include "platform/process_exit.hpp"
#include "platform/scripted_dialogs.hpp"

namespace bq::bridge {
namespace {

class AsioLoop final : public EventLoop {
public:
  void post(std::move_only_function<void()> job) override {
    boost::asio::post(ioc, [job = std::move(job)]() mutable { job(); });
  }
  boost::asio::io_context ioc{1};
};

class HeadlessApp final : public platform::AppHandle {
public:
  explicit HeadlessApp(const ShellHooks& hooks) : hooks_(hooks) {}
  [[noreturn]] void quit(int code) override { end_program(hooks_, code); }
  void raise_main_window() override {}
  std::vector<std::string> file_dialog(const platform::FileDialogRequest& request) override {
    // Without a window there is nobody to ask: only a test script answers, otherwise "cancelled".
    return platform::scripted_dialog_answer(request).value_or(std::vector<std::string>{});
  }
  bool can_show_file_dialogs() override { return platform::dialog_script_configured(); }
  std::expected<std::string, std::string> read_clipboard() override {
    std::lock_guard lock(clipboard_mutex_);
    return clipboard_;
  }
  std::expected<void, std::string> write_clipboard(std::string text) override {
    std::lock_guard lock(clipboard_mutex_);
    clipboard_ = std::move(text);
    return {};
  }

private:
  const ShellHooks& hooks_;
  // Calls may come from different threads; the text lives in this process only, apart from any
  // desktop clipboard.
  std::mutex clipboard_mutex_;
  std::string clipboard_;
};

}  // namespace

int run_serve_mode(unsigned short port, const ShellHooks& hooks) {
  AsioLoop loop;
  HeadlessApp app(hooks);
  LateSink sink;
  BridgeServer server(sink, ServerOptions{port, {}});
  // Must precede start(): from then on the network thread can deliver calls, and LateSink forwards
  // them through target, which is null until here.
  sink.target = &hooks.wire(loop, server, app);
  hooks.setup();
  try {
    server.start();
  } catch (const std::exception& e) {
    base::diag("serve", fmt::format("cannot listen on 127.0.0.1:{}: {}", port, e.what()));
    return 1;
  }
  boost::asio::signal_set signals(loop.ioc, SIGTERM, SIGINT);
  signals.async_wait([&hooks](const boost::system::error_code& ec, int) {
    if (!ec) end_program(hooks, 0);
  });
  std::printf("Brisquel is serving on http://127.0.0.1:%u/#token=%s\n", server.port(), server.token().c_str());
  // Stdout into a pipe is block-buffered: without the flush a program waiting for this line might
  // not see it while we serve.
  std::fflush(stdout);
  // Keeps run() from returning when no job is queued.
  auto guard = boost::asio::make_work_guard(loop.ioc);
  const platform::EventLoopThreadMark loop_thread;
  loop.ioc.run();
  return 0;
}

}  // namespace bq::bridge
