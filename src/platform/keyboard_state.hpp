#pragma once

namespace bq::platform {
// True when a Control key and a Shift key are held right now (read once through X11; no display, or
// not on X11, means no key is held).
bool control_and_shift_held();
}  // namespace bq::platform
