#pragma once
#include "bridge/serve_mode.hpp"

namespace bq::bridge {
// The desktop window: GTK with a WebKitGTK view showing brisquel://app/. Returns the exit code.
int run_window_mode(int argc, char** argv, const ShellHooks& hooks);
}  // namespace bq::bridge
