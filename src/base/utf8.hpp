#pragma once
// The one UTF-8 reader of the program (on utf8proc): validity, Unicode white space, trimming and the
// line splitting of program output. White space is Unicode's White_Space set. A byte that starts no
// valid sequence is never white space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bq::base {

// Length of the well-formed UTF-8 sequence at text[at] (1 for ASCII), or 0 when the bytes there start
// none: a stray or cut byte, an overlong form, a surrogate, a code point above U+10FFFF.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// At most `max_bytes` of the text, ended before a sequence that the bound would split.
std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes);

// `bytes` as valid UTF-8: each invalid sequence (each maximal subpart of one, as Unicode recommends)
// becomes U+FFFD.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
std::string decode_lossy(std::string_view bytes);

// The code point that starts at text[at] and its length; value -1 and length 1 when the bytes there
// start no valid sequence.
struct CodePointAt {
  std::int32_t value = -1;
  std::size_t length = 1;
};
CodePointAt code_point_at(std::string_view text, std::size_t at);

// Control characters (C0, DEL, C1), format characters (the bidirectional marks and overrides among
// them) and the line and paragraph separators: code points that a one-line text must not carry raw.
bool is_unseen_or_breaking(std::int32_t cp);

// Length of the white-space code point that starts at `at`, or 0 when none does.
std::size_t white_space_at(std::string_view text, std::size_t at);

// Byte offset and length of the first white-space code point at or after `from`; npos when none.
struct SpaceAt {
  std::size_t offset = std::string_view::npos;
  std::size_t length = 0;
};
SpaceAt find_white_space(std::string_view text, std::size_t from = 0);

// Trims white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Splits program output at line feeds, trims each line, drops empty lines.
std::vector<std::string> collect_output_lines(std::string_view text);

}  // namespace bq::base
