#include "app/run.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/safe_boot.hpp"
#include "app/setup_app.hpp"
#include "app/shut_down.hpp"
#include "app/window_size.hpp"
#include "base/diag.hpp"
#include "bridge/serve_mode.hpp"
#include "bridge/window_mode.hpp"
#include "lib/dispatcher.hpp"
#include "platform/process_exit.hpp"
#include "platform/single_instance.hpp"
#include "settings/api.hpp"

namespace bq::app {
namespace {

struct CommandLine {
  bool serve = false;
  unsigned short port = 0;
  bool safe_boot = false;
};

std::optional<CommandLine> parse(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--serve") cl.serve = true;
    else if (a == "--safe-boot") cl.safe_boot = true;
    else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) return std::nullopt;
      cl.port = static_cast<unsigned short>(p);
    } else return std::nullopt;
  }
  return cl;
}

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

}  // namespace

int run(int argc, char** argv, const lib::CommandTable& table) {
  platform::ignore_sigpipe();
  platform::raise_descriptor_limit();
  auto cl = parse(argc, argv);
  if (!cl) {
    std::fprintf(stderr, "usage: brisquel [--serve [--port N]] [--safe-boot]\n");
    return 2;
  }

  // Before the first thread: it may set the environment.
  const auto graphics = cl->serve ? bridge::WindowGraphics{} : bridge::prepare_window_graphics();
  lib::AppContext context;
  lib::WorkerPool pool;
  std::unique_ptr<lib::Dispatcher> dispatcher;
  lib::SerialExecutor serial;  // after the dispatcher: ends (finishing its job) before it goes

  // The raise request arrives on the listener's thread; the window mode posts it to its own loop.
  std::atomic<platform::AppHandle*> app_for_raise{nullptr};
  platform::SingleInstance::Role role{};
  auto instance = platform::SingleInstance::acquire([&] { if (auto* a = app_for_raise.load()) a->raise_main_window(); }, role);
  if (!instance) base::diag("single_instance", instance.error());
  else if (role == platform::SingleInstance::Role::Second) {
    base::diag("single_instance", "another copy is running; asked it to come to the front");
    return 0;
  }
  // Decided before anything stored is read (the window's saved size is one of the files a safe boot
  // clears); the keyring's answer is read beside the window's start, not before it.
  const bool safe_boot = check_safe_boot(cl->safe_boot);
  settings::ApiKeyPrefetch api_key(safe_boot);
  const StartOptions start{safe_boot, &api_key, instance.has_value()};
  std::once_flag ended;  // a SIGTERM during quit_app waits for the end that quit_app began

  bridge::ShellHooks hooks{
      .wire = [&](bridge::EventLoop& loop, bridge::EventSink& events, platform::AppHandle& app) -> bridge::CommandSink& {
        context.events = &events;
        context.app = &app;
        app_for_raise = &app;
        dispatcher = std::make_unique<lib::Dispatcher>(table, context, loop, pool, serial);
        return *dispatcher;
      },
      .setup = [&] {
        setup_app(context, start);
        dispatcher->open();
      },
      .initial_window_size = [safe_boot](unsigned monitor_width, unsigned monitor_height) {
        const PixelSize monitor{monitor_width, monitor_height};
        const auto size = safe_boot ? fallback_window_size(monitor) : initial_window_size(monitor);
        return std::pair<unsigned, unsigned>{size.width, size.height};
      },
      // Reported on the event-loop thread; the file is written off it.
      .window_resized = [&serial](unsigned width, unsigned height) {
        serial.post([width, height] { (void)save_window_size({width, height}); });
      },
      .before_exit = [&] { std::call_once(ended, [&] { shut_down(context); }); },
  };
  if (cl->serve) return bridge::run_serve_mode(cl->port, hooks);
  if (!has_display()) {
    base::diag("run", "no display; serving instead (use --serve to say so)");
    return bridge::run_serve_mode(cl->port, hooks);
  }
  return bridge::run_window_mode(argc, argv, hooks, graphics);
}

}  // namespace bq::app
