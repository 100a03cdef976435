#pragma once
// Files dropped on the window from the desktop. The web view would otherwise take a dropped file as
// a page to open; drags that come from outside the window are taken here instead and reach the page
// as the "drag-drop" event {kind: "enter" | "over" | "drop" | "leave", paths}. Drags that start in
// the page itself stay the page's.
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "bridge/sinks.hpp"

namespace bq::bridge {

// The local paths of a text/uri-list: file URIs of this machine only (no host, or "localhost"),
// percent-decoded; comments, other schemes and URIs of other hosts are left out.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

// Takes the outside drags of `view` and reports them to `events`, which outlives the view.
void accept_file_drops(GtkWidget* view, EventSink& events);

}  // namespace bq::bridge
