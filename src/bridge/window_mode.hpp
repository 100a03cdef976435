#pragma once
#include "bridge/serve_mode.hpp"

namespace bq::bridge {

// How the window will draw, known before the program starts its first thread.
struct WindowGraphics {
  bool gpu = true;  // a GPU device node exists, so the GL renderer has to be asked
};

// Without a GPU the view draws without GL compositing, and WebKit is told not to set up the GL buffer
// sharing that only compositing uses. That is an environment variable, so this runs while no other
// thread may read the environment.
WindowGraphics prepare_window_graphics();

// The desktop window: GTK with a WebKitGTK view showing brisquel://app/. Returns the exit code.
int run_window_mode(int argc, char** argv, const ShellHooks& hooks, WindowGraphics graphics);
}  // namespace bq::bridge
