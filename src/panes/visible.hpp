#pragma once
// Whether terminal output would print anything: escape sequences and control bytes alone (a window
// title, a cursor query) do not count.
#include <string_view>

namespace bq::panes {

// Scans left to right, skipping OSC strings (to BEL or ESC \), CSI sequences (to their final byte) and
// other two-byte escapes; a byte 0x20-0x7E or any byte from 0x80 up is visible. An escape cut off by
// the end of the text hides the rest.
bool has_visible_byte(std::string_view bytes);

}  // namespace bq::panes
