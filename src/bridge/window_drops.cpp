/*
 * Takes over a view's drag signals for drags from other programs and turns them into "drag-drop"
 * events. Motion accepts the drag, the drop asks GTK for the URI list, and the data handler parses
 * the answer, reports the paths and finishes the drag. The handlers share one DropState, whose
 * flag tells the first motion from later ones. Each handler leaves drags that began in this
 * process to the web view.
 */
#include "bridge/window_drops.hpp"

#include <glib.h>

#include <memory>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/json.hpp"

namespace bq::bridge {
namespace {

constexpr const char* kUriList = "text/uri-list";

struct DropState {
  EventSink* events = nullptr;
  bool over = false;  // an outside drag is over the window
};

// A drag that started in the page (a widget of this process) is the web view's own business.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

bool offers_uris(GtkWidget* view, GdkDragContext* context) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(list, 0);
  const bool found = gtk_drag_dest_find_target(view, context, list) != GDK_NONE;
  gtk_target_list_unref(list);
  return found;
}

void report(DropState& s, const char* kind, std::vector<std::string> paths = {}) {
  s.events->emit("drag-drop", Json{{"kind", kind}, {"paths", std::move(paths)}});
}

// TRUE claims the drag and keeps the web view's own handler from running. The first motion is
// reported as "enter"; later ones are "over" until a leave or a drop clears the flag.
gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!from_outside(context) || !offers_uris(view, context)) return FALSE;
  auto& s = *static_cast<DropState*>(data);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  report(s, s.over ? "over" : "enter");
  s.over = true;
  return TRUE;
}

// GTK also sends drag-leave just before drag-drop, so the page must expect a "leave" ahead of a
// "drop". This signal has no return value to claim it with, hence the explicit stop.
void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  if (!from_outside(context)) return;
  auto& s = *static_cast<DropState*>(data);
  if (s.over) report(s, "leave");
  s.over = false;
  g_signal_stop_emission_by_name(view, "drag-leave");
}

// The paths are not known yet: the requested data arrives later in on_data. Returning TRUE obliges
// us to call gtk_drag_finish, which happens there.
gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside(context) || !offers_uris(view, context)) return FALSE;
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  if (!from_outside(context)) return;
  auto& s = *static_cast<DropState*>(data);
  s.over = false;
  const guchar* raw = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  // A failed transfer has a negative length or no data; it becomes an empty text, and the page
  // gets a "drop" without paths.
  std::string text = raw != nullptr && length > 0 ? std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)) : std::string();
  auto paths = local_paths_from_uri_list(text);
  base::diag("window", fmt::format("{} local files dropped", paths.size()));
  report(s, "drop", std::move(paths));
  // Success, but no deletion: the source must keep its files, as the drag was accepted as a copy.
  gtk_drag_finish(context, TRUE, FALSE, time);
  // The web view must not open the dropped file as a page.
  g_signal_stop_emission_by_name(view, "drag-data-received");
}

}  // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
  const std::string text(uri_list);
  std::vector<std::string> out;
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*u, &host, nullptr);
    const bool here = host == nullptr || std::string_view(host) == "localhost";
    if (path != nullptr && here && path[0] == '/') out.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return out;
}

void accept_file_drops(GtkWidget* view, EventSink& events) {
  auto* state = new DropState{&events};
  // The view owns the state and deletes it when it is itself destroyed, so the pointer given to
  // the handlers stays valid as long as they can run.
  g_object_set_data_full(G_OBJECT(view), "bq-drop-state", state, [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace bq::bridge
