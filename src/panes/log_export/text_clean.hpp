#pragma once
// Two small text cleaners that other areas rely on: the transfer code shows console progress through
// strip_control_sequences, and the log-saving commands and the file manager use sanitize_file_name.
#include <string>
#include <string_view>

namespace bq::panes {

// Console output made readable: CR becomes a space, escape sequences are removed, and every other byte b
// becomes the character U+00b (so each byte of a multi-byte UTF-8 character stays a character of its
// own). Returned as UTF-8.
std::string strip_control_sequences(std::string_view bytes);

// Each of " * / : < > ? \ | and every character below U+0020 or in U+007F..U+009F becomes "_".
// Nothing else changes: no trimming, no length limit, an empty name stays empty. Input is UTF-8.
std::string sanitize_file_name(std::string_view name);

}  // namespace bq::panes
