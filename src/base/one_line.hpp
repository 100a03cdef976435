#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace bq::base {
// Escapes control characters and backslashes so a text from outside stays one diagnostic line.
std::string one_line(std::string_view text);

// What a server or endpoint said (a disconnect reason, a refusal's description, a failure text),
// made fit to stand on a terminal screen among our own words: every control or format character
// and every byte that is not UTF-8 written as one_line writes it ("\x1b", "\n", "\u202e"), never
// raw, so it cannot retitle, clear or paint the screen; at most `limit` characters of that, then
// "…". A backslash stays as it is, so a text made so already comes out the same.
inline constexpr std::size_t kShownWordsLimit = 512;
std::string shown_words(std::string_view text, std::size_t limit = kShownWordsLimit);

// A program's complaint made fit to stand in an error the page shows: bytes that are not UTF-8
// become U+FFFD; CR LF, a lone CR and the Unicode line breaks end a line as LF does; blank lines
// and the blanks at the end of each line go, so nothing trails the last word; the lines inside
// stay lines, joined by LF; a tab becomes a blank, and every other control or format character is
// written as one_line writes it ("\x1b", "\u202e"), never raw. Empty when no word is left.
std::string message_lines(std::string_view text);
}  // namespace bq::base
