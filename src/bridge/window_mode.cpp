#include "bridge/window_mode.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/asset_store.hpp"
#include "bridge/late_sink.hpp"
#include "bridge/window_drops.hpp"
#include "platform/event_loop_thread.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/home.hpp"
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
  explicit WindowApp(GlibLoop& loop) : loop_(loop) {}
  GtkWidget* window = nullptr;

  [[noreturn]] void quit(int code) override { platform::exit_now(code); }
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

bool is_app_uri(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "brisquel://app/");
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<BridgeServer*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(path != nullptr ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->plain->data(), static_cast<gssize>(asset->plain->size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->plain->size()));
  const std::string mime(asset->mime.substr(0, asset->mime.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(server->port()).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links leave the app for the system browser; nothing else may replace the page.
  if (uri != nullptr && platform::is_openable_url(uri)) platform::open_url_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Window*>(data)->web_process_alive = false;
  base::diag("window", "the web process ended");
}

// The page runs its close flow (unsaved logs) and ends us with quit_app. Without a live page, or when
// it has not answered a repeated request in time, the window closes directly.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->web_process_alive || !w->server->has_page()) platform::exit_now(0);
  w->server->emit("window-close-requested", nullptr);
  if (++w->close_requests >= 2) {
    g_timeout_add_seconds(static_cast<guint>(kCloseGrace.count()), [](gpointer) -> gboolean { platform::exit_now(0); }, nullptr);
  }
  return TRUE;
}

// The page's own background (index.html and the welcome view draw on it): the window shows in it at
// once, and the web view keeps it until the page paints, so nothing flashes white in between.
constexpr GdkRGBA kPageBackground{0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0, 1.0};

// The empty window in the page's background colour. Created and shown before the web context and
// the page exist: those take most of a second, and until now the user saw nothing at all.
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

}  // namespace

int run_window_mode(int argc, char** argv, const ShellHooks& hooks) {
  gtk_init(&argc, &argv);
  // The renderer probe (an EGL context of its own) runs beside the window's first steps; the page's
  // settings below need its answer.
  auto renderer_probe = std::async(std::launch::async, [] { return platform::gl_renderer_name(); });
  GlibLoop loop;
  WindowApp app(loop);
  LateSink sink;
  BridgeServer server(sink, ServerOptions{0, {kAppOrigin}});
  sink.target = &hooks.wire(loop, server, app);
  try {
    server.start();
  } catch (const std::exception& e) {
    base::diag("window", fmt::format("cannot listen on 127.0.0.1: {}", e.what()));
    return 1;
  }

  GtkWidget* window = early_window();
  Window state{&server};
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &state);
  app.window = window;
  state.hooks = &hooks;
  restore_window_size(window, hooks);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &state);
  gtk_widget_show(window);
  draw_now();

  const auto data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / "webkit";
  const auto cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / "webkit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "brisquel", serve_scheme, &server, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "brisquel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brisquel");

  // WebKit hides the GL renderer's name from the page (WebGL reports a fixed one), so the page learns
  // from here whether WebGL would run on real hardware; on a software one xterm's WebGL renderer is
  // slower than its DOM renderer, and with compositing off its canvases are not repainted when they
  // draw.
  const auto renderer = renderer_probe.get();
  const bool software_gl = renderer && platform::is_software_renderer(*renderer);
  const bool hardware_gl = renderer && !software_gl;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = fmt::format(
      "window.__BRISQUEL_BRIDGE__ = Object.freeze({{port: {}, token: '{}'}});"
      "window.__BRISQUEL_WINDOW__ = Object.freeze({{hardwareGl: {}}});",
      server.port(), server.token(), hardware_gl);
  const char* allow[] = {"brisquel://app/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kPageBackground);
  // On a software GL renderer, compositing the page through GL costs several cores even while the
  // page stands still; drawing without it costs almost nothing when idle and is no slower busy.
  if (software_gl) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    base::diag("window", fmt::format("software GL renderer ({}): accelerated compositing off", *renderer));
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), &state);
  accept_file_drops(view, server);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brisquel://app/index.html");
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  // Added to a window already shown, the view gets the keys only when told.
  gtk_widget_grab_focus(view);
  // The stored state, while the web process starts: the page's calls wait until it is in place.
  hooks.setup();
  const platform::EventLoopThreadMark loop_thread;
  gtk_main();
  platform::exit_now(0);
}

}  // namespace bq::bridge
