#pragma once
// The web view lives in a module of its own (brisquel-webview.so beside the executable), loaded on a
// thread while the window takes its first steps: WebKit's libraries take several times longer to
// load and relocate than GTK takes to show a window, and linked into the program they would hold
// the window back by that long. The program and the module meet only through this plain C
// interface: the module links WebKit and GTK and nothing of the program.
#include <cstddef>

#include <gtk/gtk.h>

extern "C" {

// One file of the page's scheme: bytes that live as long as the program, and their content type.
struct BqWebAsset {
  const char* data;
  std::size_t size;
  char mime[96];  // without parameters, NUL-terminated
};

// What the view needs of the program. It must outlive the view.
struct BqWebViewHost {
  void* data;
  // The file at `path` of the brisquel scheme; false when there is none.
  bool (*find_asset)(void* data, const char* path, BqWebAsset* out);
  // A link the page tried to follow: not the page's own, so it may open elsewhere, never in the view.
  void (*open_link)(void* data, const char* uri);
  void (*web_process_ended)(void* data);
  const char* content_security_policy;  // sent with every file of the scheme
  const char* user_script;              // run at the start of the page's document, top frame only
  const char* data_dir;                 // the web context's stored data
  const char* cache_dir;
  bool compositing;  // false: accelerated compositing off
  GdkRGBA background;
};

// Creates the view with a web context of its own and starts loading brisquel://app/index.html.
using BqWebViewNew = GtkWidget*(const BqWebViewHost* host);
}

namespace bq::bridge {
inline constexpr const char* kWebViewModule = "brisquel-webview.so";
inline constexpr const char* kWebViewEntry = "bq_web_view_new";
}  // namespace bq::bridge
