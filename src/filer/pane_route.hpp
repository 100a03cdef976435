#pragma once
// The file panes reach their files by the transfers' routes, chosen by the one chooser there; these
// are its names as the file-pane commands use them.
#include <functional>

#include "transfer/api.hpp"

namespace bq::filer {

using transfer::Backend;
using transfer::PaneTarget;
using transfer::Route;
using transfer::RouteKind;
using transfer::RouteRules;

// The `file_transfer_backend` setting as it is when asked; asked only where a remote route is chosen.
using BackendReader = std::function<Backend()>;

}  // namespace bq::filer
