/*
 * Opens a short-lived X11 connection, takes one snapshot of the whole keyboard and tests the
 * modifier keys in it.
 */
#include "platform/keyboard_state.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace bq::platform {

bool control_and_shift_held() {
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  const auto down = [&](KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    // One bit per key code: code 37 is bit 5 of byte 4. Code 0 means no key carries the symbol.
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  };
  const bool control = down(XK_Control_L) || down(XK_Control_R);
  const bool shift = down(XK_Shift_L) || down(XK_Shift_R);
  XCloseDisplay(display);
  return control && shift;
}

}  // namespace bq::platform
