#pragma once
// Small text cleaners that other areas rely on: the transfer code shows console progress through
// strip_control_sequences_text, the routes show a host's own words through last_output_lines, and the
// log-saving commands and the file manager use sanitize_file_name.
#include <string>
#include <string_view>

namespace bq::panes {

// Console output made readable: CR becomes a space, escape sequences are removed, and every other byte b
// becomes the character U+00b (so each byte of a multi-byte UTF-8 character stays a character of its
// own). Returned as UTF-8.
std::string strip_control_sequences(std::string_view bytes);

// The same cleaning of text that is already UTF-8: CR becomes a space, escape sequences are removed,
// every other character (non-ASCII included) stays as it is. An ESC followed by a multi-byte
// character removes that whole character, so the result stays valid UTF-8.
std::string strip_control_sequences_text(std::string_view utf8);

// The last lines a program or a host wrote, fit to stand in an error: at most four, each cut at 200
// characters (with "…"), joined by line feeds. Invalid bytes become U+FFFD; escape sequences go, tabs
// and line separators become blanks, and no other control, format or separator character stays, so
// nothing shown moves the cursor or reorders the line. Only the end of a long output is read. Empty
// when nothing readable is left.
std::string last_output_lines(std::string_view bytes);

// Each of " * / : < > ? \ | and every character below U+0020 or in U+007F..U+009F becomes "_".
// Nothing else changes: no trimming, no length limit, an empty name stays empty. Input is UTF-8.
std::string sanitize_file_name(std::string_view name);

}  // namespace bq::panes
