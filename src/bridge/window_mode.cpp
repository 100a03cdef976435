#include "bridge/window_mode.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/asset_store.hpp"
#include "bridge/late_sink.hpp"
#include "bridge/web_view_loader.hpp"
#include "bridge/window_drops.hpp"
#include "platform/event_loop_thread.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/home.hpp"
#include "platform/own_environment.hpp"
#include "platform/process_exit.hpp"
#include "platform/scripted_dialogs.hpp"
#include "platform/url_opener.hpp"

namespace bq::bridge {
namespace {

constexpr const char* kAppOrigin = "brisquel://app";
constexpr auto kCloseGrace = std::chrono::seconds(3);

class GlibLoop final : public EventLoop {
public:
  void post(std::move_only_function<void()> job) override {
    auto* heap = new std::move_only_function<void()>(std::move(job));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &GlibLoop::run_once, heap, &GlibLoop::destroy);
  }
  static bool on_loop_thread() { return g_main_context_is_owner(g_main_context_default()); }

private:
  static gboolean run_once(gpointer data) {
    try {
      (*static_cast<std::move_only_function<void()>*>(data))();
    } catch (const std::exception& e) {
      base::diag("event_loop", e.what());
    }
    return G_SOURCE_REMOVE;
  }
  static void destroy(gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); }
};

std::filesystem::path xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return std::filesystem::path(v) / "brisquel";
  auto home = platform::home_dir();
  return (home ? *home : std::filesystem::path("/tmp")) / fallback / "brisquel";
}

std::vector<std::string> run_gtk_file_dialog(GtkWindow* parent, const platform::FileDialogRequest& r) {
  using K = platform::FileDialogRequest::Kind;
  const auto action = r.kind == K::SaveFile     ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : r.kind == K::PickFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(r.title.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.kind == K::OpenFiles);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!r.start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, r.start_dir.c_str());
  if (r.kind == K::SaveFile && !r.default_name.empty()) gtk_file_chooser_set_current_name(chooser, r.default_name.c_str());
  for (const auto& f : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::vector<std::string> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* l = files; l != nullptr; l = l->next) {
      out.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return out;
}

class WindowApp final : public platform::AppHandle {
public:
  WindowApp(GlibLoop& loop, const ShellHooks& hooks) : loop_(loop), hooks_(hooks) {}
  GtkWidget* window = nullptr;

  [[noreturn]] void quit(int code) override { end_program(hooks_, code); }
  void raise_main_window() override {
    loop_.post([this] {
      if (window == nullptr) return;
      gtk_window_deiconify(GTK_WINDOW(window));
      gtk_window_present(GTK_WINDOW(window));
    });
  }
  std::vector<std::string> file_dialog(const platform::FileDialogRequest& request) override {
    if (auto scripted = platform::scripted_dialog_answer(request)) return *scripted;
    return on_loop<std::vector<std::string>>([&] { return run_gtk_file_dialog(GTK_WINDOW(window), request); });
  }
  std::expected<std::string, std::string> read_clipboard() override {
    return on_loop<std::expected<std::string, std::string>>([]() -> std::expected<std::string, std::string> {
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (text == nullptr) return std::string();
      std::string out(text);
      g_free(text);
      return out;
    });
  }
  std::expected<void, std::string> write_clipboard(std::string text) override {
    return on_loop<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), static_cast<gint>(text.size()));
      return {};
    });
  }

private:
  // GTK may only be touched on its own thread: run there and wait for the answer.
  template <class R, class F>
  R on_loop(F&& f) {
    if (GlibLoop::on_loop_thread()) return f();
    std::promise<R> answer;
    auto result = answer.get_future();
    loop_.post([&] { answer.set_value(f()); });
    return result.get();
  }
  GlibLoop& loop_;
  const ShellHooks& hooks_;
};

struct Window {
  BridgeServer* server = nullptr;
  std::atomic<bool> web_process_alive{true};
  int close_requests = 0;
  const ShellHooks* hooks = nullptr;
  guint resize_timer = 0;
  int last_width = 0, last_height = 0;
};

// A drag resizes many times a second; the size is reported once it has been still for a moment.
constexpr guint kResizeSettleMs = 300;

gboolean report_size(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->resize_timer = 0;
  if (w->hooks->window_resized) {
    w->hooks->window_resized(static_cast<unsigned>(w->last_width), static_cast<unsigned>(w->last_height));
  }
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (width * scale == w->last_width && height * scale == w->last_height) return FALSE;
  w->last_width = width * scale;
  w->last_height = height * scale;
  if (w->resize_timer != 0) g_source_remove(w->resize_timer);
  w->resize_timer = g_timeout_add(kResizeSettleMs, report_size, w);
  return FALSE;
}

// The monitor that holds the window, else the first one; sizes the window from the hook's answer.
void restore_window_size(GtkWidget* window, const ShellHooks& hooks) {
  if (!hooks.initial_window_size) return;
  gtk_widget_realize(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window));
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const auto [width, height] = hooks.initial_window_size(static_cast<unsigned>(area.width * scale),
                                                         static_cast<unsigned>(area.height * scale));
  gtk_window_resize(GTK_WINDOW(window), std::max(1, static_cast<int>(width) / scale),
                    std::max(1, static_cast<int>(height) / scale));
}

// The page runs its close flow (unsaved logs) and ends us with quit_app. Without a live page, or when
// it has not answered a repeated request in time, the window closes directly.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->web_process_alive || !w->server->has_page()) end_program(*w->hooks, 0);
  w->server->emit("window-close-requested", nullptr);
  if (++w->close_requests >= 2) {
    g_timeout_add_seconds(static_cast<guint>(kCloseGrace.count()),
                          [](gpointer d) -> gboolean { end_program(*static_cast<Window*>(d)->hooks, 0); }, w);
  }
  return TRUE;
}

// The page's own background (index.html and the welcome view draw on it): the window shows in it at
// once, and the web view keeps it until the page paints, so nothing flashes white in between.
constexpr GdkRGBA kPageBackground{0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0, 1.0};

// The empty window in the page's background colour. Created and shown before WebKit is even loaded:
// loading it, the web context and the page take most of a second.
GtkWidget* early_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), "Brisquel");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window#main { background-color: #222222; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return window;
}

// Lets GTK map and paint what was shown, before the long steps that follow hold the thread.
void draw_now() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_flush(gdk_display_get_default());
}

// The program's side of the web view: the page's files, links and the web process's end.
struct ViewHost {
  BridgeServer* server = nullptr;
  Window* window = nullptr;
  std::string csp;
  std::string user_script;
  std::string data_dir;
  std::string cache_dir;
  BqWebViewHost abi{};

  static bool find(void*, const char* path, BqWebAsset* out) {
    auto asset = find_asset(path);
    if (!asset) return false;
    out->data = asset->plain->data();
    out->size = asset->plain->size();
    const auto mime = asset->mime.substr(0, asset->mime.find(';'));
    const auto n = std::min(mime.size(), sizeof(out->mime) - 1);
    mime.copy(out->mime, n);
    out->mime[n] = '\0';
    return true;
  }
  // Links leave the app for the system browser.
  static void open_link(void*, const char* uri) {
    if (platform::is_openable_url(uri)) platform::open_url_external(uri);
  }
  static void ended(void* data) {
    static_cast<ViewHost*>(data)->window->web_process_alive = false;
    base::diag("window", "the web process ended");
  }
};

}  // namespace

WindowGraphics prepare_window_graphics() {
  const WindowGraphics graphics{.gpu = platform::gpu_device_present()};
  // Setting that sharing up loads the GL driver on the window's thread before the page may start
  // (80 ms and more with a software one); a user's own choice of it stands.
  if (!graphics.gpu) platform::set_own_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  return graphics;
}

int run_window_mode(int argc, char** argv, const ShellHooks& hooks, WindowGraphics graphics) {
  gtk_init(&argc, &argv);
  // The renderer probe (an EGL context of its own) runs beside the window's first steps; the page's
  // settings below need its answer. Without a GPU the answer is known, and the probe would only hold
  // WebKit's loading back: both load large libraries, one at a time behind the loader's lock.
  std::future<std::optional<std::string>> renderer_probe;
  if (graphics.gpu) renderer_probe = std::async(std::launch::async, [] { return platform::gl_renderer_name(); });
  GlibLoop loop;
  WindowApp app(loop, hooks);
  LateSink sink;
  BridgeServer server(sink, ServerOptions{0, {kAppOrigin}});
  sink.target = &hooks.wire(loop, server, app);
  try {
    server.start();
  } catch (const std::exception& e) {
    base::diag("window", fmt::format("cannot listen on 127.0.0.1: {}", e.what()));
    return 1;
  }

  // WebKit's libraries load beside the window's first steps and first paint. Not beside GTK's start,
  // which opens GTK's modules, nor before the threads above exist: opening a module and starting a
  // thread wait for each other, and would wait for the whole load.
  WebViewModuleLoad web_view_module;
  GtkWidget* window = early_window();
  Window state{&server};
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &state);
  app.window = window;
  state.hooks = &hooks;
  restore_window_size(window, hooks);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &state);
  gtk_widget_show(window);
  draw_now();

  const auto make_view = web_view_module.get();
  if (!make_view) {
    base::diag("window", fmt::format("cannot load the web view: {}", make_view.error()));
    return 1;
  }
  // WebKit hides the GL renderer's name from the page (WebGL reports a fixed one), so the page learns
  // from here whether WebGL would run on real hardware; on a software one xterm's WebGL renderer is
  // slower than its DOM renderer, and with compositing off its canvases are not repainted when they
  // draw.
  const auto renderer = graphics.gpu ? renderer_probe.get() : std::optional<std::string>("no GPU device");
  const bool software_gl = !graphics.gpu || (renderer && platform::is_software_renderer(*renderer));
  const bool hardware_gl = renderer && !software_gl;

  ViewHost host{&server, &state};
  host.csp = content_security_policy(server.port());
  host.user_script = fmt::format(
      "window.__BRISQUEL_BRIDGE__ = Object.freeze({{port: {}, token: '{}'}});"
      "window.__BRISQUEL_WINDOW__ = Object.freeze({{hardwareGl: {}}});",
      server.port(), server.token(), hardware_gl);
  host.data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / "webkit";
  host.cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / "webkit";
  host.abi = BqWebViewHost{
      .data = &host,
      .find_asset = &ViewHost::find,
      .open_link = &ViewHost::open_link,
      .web_process_ended = &ViewHost::ended,
      .content_security_policy = host.csp.c_str(),
      .user_script = host.user_script.c_str(),
      .data_dir = host.data_dir.c_str(),
      .cache_dir = host.cache_dir.c_str(),
      // On a software GL renderer, compositing the page through GL costs several cores even while
      // the page stands still; drawing without it costs almost nothing when idle and is no slower busy.
      .compositing = !software_gl,
      .background = kPageBackground,
  };
  if (software_gl) base::diag("window", fmt::format("software GL renderer ({}): accelerated compositing off", *renderer));
  GtkWidget* view = (*make_view)(&host.abi);
  accept_file_drops(view, server);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  // Added to a window already shown, the view gets the keys only when told.
  gtk_widget_grab_focus(view);
  // The stored state, while the web process starts: the page's calls wait until it is in place.
  hooks.setup();
  const platform::EventLoopThreadMark loop_thread;
  // SIGTERM ends the program as quit_app does.
  g_unix_signal_add(SIGTERM, [](gpointer h) -> gboolean { end_program(*static_cast<const ShellHooks*>(h), 0); },
                    const_cast<ShellHooks*>(&hooks));
  gtk_main();
  end_program(hooks, 0);
}

}  // namespace bq::bridge
