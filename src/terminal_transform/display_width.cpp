/*
 * Measures how many terminal columns output text takes and finds the places where plain text
 * stops. Bytes are decoded one character at a time, each code point gets a width from a table of
 * exceptions or else from utf8proc, and a counter adds these up while remembering whether a
 * zero-width character has something to join. Runs of printable ASCII skip the decoding and are
 * scanned eight bytes at a time. Only the counter holds state; everything else depends on its
 * arguments alone.
 */
#include "terminal_transform/display_width.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utf8proc.h>

namespace bq::terminal_transform {
namespace {

// An inclusive range of code points sharing one width. The table of these must stay ascending and
// free of overlaps, because override_width searches it by halves.
struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};

// Where utf8proc's widths (a later Unicode version) differ from the Unicode 11 tables of the front
// end's terminal view: spacing marks take a cell there, and characters assigned after Unicode 11 are
// narrow. The unit tests compare every code point with the view's own table.
constexpr WidthRange kFrontEndOverrides[] = {
    {0x890, 0x891, 1}, {0x898, 0x89F, 1}, {0x8CA, 0x8D2, 1}, {0x903, 0x903, 1}, {0x93B, 0x93B, 1},
    {0x93E, 0x940, 1}, {0x949, 0x94C, 1}, {0x94E, 0x94F, 1}, {0x982, 0x983, 1}, {0x9BE, 0x9C0, 1},
    {0x9C7, 0x9C8, 1}, {0x9CB, 0x9CC, 1}, {0x9D7, 0x9D7, 1}, {0xA03, 0xA03, 1}, {0xA3E, 0xA40, 1},
    {0xA83, 0xA83, 1}, {0xABE, 0xAC0, 1}, {0xAC9, 0xAC9, 1}, {0xACB, 0xACC, 1}, {0xB02, 0xB03, 1},
    {0xB3E, 0xB3E, 1}, {0xB40, 0xB40, 1}, {0xB47, 0xB48, 1}, {0xB4B, 0xB4C, 1}, {0xB55, 0xB55, 1},
    {0xB57, 0xB57, 1}, {0xBBE, 0xBBF, 1}, {0xBC1, 0xBC2, 1}, {0xBC6, 0xBC8, 1}, {0xBCA, 0xBCC, 1},
    {0xBD7, 0xBD7, 1}, {0xC01, 0xC03, 1}, {0xC3C, 0xC3C, 1}, {0xC41, 0xC44, 1}, {0xC82, 0xC83, 1},
    {0xCBE, 0xCBE, 1}, {0xCC0, 0xCC4, 1}, {0xCC7, 0xCC8, 1}, {0xCCA, 0xCCB, 1}, {0xCD5, 0xCD6, 1},
    {0xCF3, 0xCF3, 1}, {0xD02, 0xD03, 1}, {0xD3E, 0xD40, 1}, {0xD46, 0xD48, 1}, {0xD4A, 0xD4C, 1},
    {0xD57, 0xD57, 1}, {0xD81, 0xD83, 1}, {0xDCF, 0xDD1, 1}, {0xDD8, 0xDDF, 1}, {0xDF2, 0xDF3, 1},
    {0xECE, 0xECE, 1}, {0xF3E, 0xF3F, 1}, {0xF7F, 0xF7F, 1}, {0x102B, 0x102C, 1}, {0x1031, 0x1031, 1},
    {0x1038, 0x1038, 1}, {0x103B, 0x103C, 1}, {0x1056, 0x1057, 1}, {0x1062, 0x1064, 1},
    {0x1067, 0x106D, 1}, {0x1083, 0x1084, 1}, {0x1087, 0x108C, 1}, {0x108F, 0x108F, 1},
    {0x109A, 0x109C, 1}, {0x1160, 0x11FF, 0}, {0x1715, 0x1715, 1}, {0x17B6, 0x17B6, 1},
    {0x17BE, 0x17C5, 1}, {0x17C7, 0x17C8, 1}, {0x180F, 0x180F, 1}, {0x1923, 0x1926, 1},
    {0x1929, 0x192B, 1}, {0x1930, 0x1931, 1}, {0x1933, 0x1938, 1}, {0x1A19, 0x1A1A, 1},
    {0x1A55, 0x1A55, 1}, {0x1A57, 0x1A57, 1}, {0x1A61, 0x1A61, 1}, {0x1A63, 0x1A64, 1},
    {0x1A6D, 0x1A72, 1}, {0x1ABF, 0x1ACE, 1}, {0x1B04, 0x1B04, 1}, {0x1B35, 0x1B35, 1},
    {0x1B3B, 0x1B3B, 1}, {0x1B3D, 0x1B41, 1}, {0x1B43, 0x1B44, 1}, {0x1B82, 0x1B82, 1},
    {0x1BA1, 0x1BA1, 1}, {0x1BA6, 0x1BA7, 1}, {0x1BAA, 0x1BAA, 1}, {0x1BE7, 0x1BE7, 1},
    {0x1BEA, 0x1BEC, 1}, {0x1BEE, 0x1BEE, 1}, {0x1BF2, 0x1BF3, 1}, {0x1C24, 0x1C2B, 1},
    {0x1C34, 0x1C35, 1}, {0x1CE1, 0x1CE1, 1}, {0x1CF7, 0x1CF7, 1}, {0x1DFA, 0x1DFA, 1},
    {0x2028, 0x2029, 1}, {0x31BB, 0x31BF, 1}, {0xA823, 0xA824, 1}, {0xA827, 0xA827, 1},
    {0xA82C, 0xA82C, 1}, {0xA880, 0xA881, 1}, {0xA8B4, 0xA8C3, 1}, {0xA952, 0xA953, 1},
    {0xA983, 0xA983, 1}, {0xA9B4, 0xA9B5, 1}, {0xA9BA, 0xA9BB, 1}, {0xA9BE, 0xA9C0, 1},
    {0xAA2F, 0xAA30, 1}, {0xAA33, 0xAA34, 1}, {0xAA4D, 0xAA4D, 1}, {0xAA7B, 0xAA7B, 1},
    {0xAA7D, 0xAA7D, 1}, {0xAAEB, 0xAAEB, 1}, {0xAAEE, 0xAAEF, 1}, {0xAAF5, 0xAAF5, 1},
    {0xABE3, 0xABE4, 1}, {0xABE6, 0xABE7, 1}, {0xABE9, 0xABEA, 1}, {0xABEC, 0xABEC, 1},
    {0xD800, 0xDFFF, 1}, {0xFA6E, 0xFA6F, 2}, {0xFADA, 0xFAFF, 2}, {0x10EAB, 0x10EAC, 1},
    {0x10EFD, 0x10EFF, 1}, {0x10F82, 0x10F85, 1}, {0x11000, 0x11000, 1}, {0x11002, 0x11002, 1},
    {0x11070, 0x11070, 1}, {0x11073, 0x11074, 1}, {0x11082, 0x11082, 1}, {0x110B0, 0x110B2, 1},
    {0x110B7, 0x110B8, 1}, {0x110C2, 0x110C2, 1}, {0x1112C, 0x1112C, 1}, {0x11145, 0x11146, 1},
    {0x11182, 0x11182, 1}, {0x111B3, 0x111B5, 1}, {0x111BF, 0x111C0, 1}, {0x111CE, 0x111CF, 1},
    {0x1122C, 0x1122E, 1}, {0x11232, 0x11233, 1}, {0x11235, 0x11235, 1}, {0x11241, 0x11241, 1},
    {0x112E0, 0x112E2, 1}, {0x11302, 0x11303, 1}, {0x1133E, 0x1133F, 1}, {0x11341, 0x11344, 1},
    {0x11347, 0x11348, 1}, {0x1134B, 0x1134D, 1}, {0x11357, 0x11357, 1}, {0x11362, 0x11363, 1},
    {0x11435, 0x11437, 1}, {0x11440, 0x11441, 1}, {0x11445, 0x11445, 1}, {0x114B0, 0x114B2, 1},
    {0x114B9, 0x114B9, 1}, {0x114BB, 0x114BE, 1}, {0x114C1, 0x114C1, 1}, {0x115AF, 0x115B1, 1},
    {0x115B8, 0x115BB, 1}, {0x115BE, 0x115BE, 1}, {0x11630, 0x11632, 1}, {0x1163B, 0x1163C, 1},
    {0x1163E, 0x1163E, 1}, {0x116AC, 0x116AC, 1}, {0x116AE, 0x116AF, 1}, {0x116B6, 0x116B6, 1},
    {0x11720, 0x11721, 1}, {0x11726, 0x11726, 1}, {0x1182C, 0x1182E, 1}, {0x11838, 0x11838, 1},
    {0x11930, 0x11935, 1}, {0x11937, 0x11938, 1}, {0x1193B, 0x1193E, 1}, {0x11940, 0x11940, 1},
    {0x11942, 0x11943, 1}, {0x119D1, 0x119D3, 1}, {0x119DC, 0x119DF, 1}, {0x119E4, 0x119E4, 1},
    {0x11A39, 0x11A39, 1}, {0x11A57, 0x11A58, 1}, {0x11A97, 0x11A97, 1}, {0x11C2F, 0x11C2F, 1},
    {0x11C3E, 0x11C3E, 1}, {0x11CA9, 0x11CA9, 1}, {0x11CB1, 0x11CB1, 1}, {0x11CB4, 0x11CB4, 1},
    {0x11D8A, 0x11D8E, 1}, {0x11D93, 0x11D94, 1}, {0x11D96, 0x11D96, 1}, {0x11EF5, 0x11EF6, 1},
    {0x11F00, 0x11F01, 1}, {0x11F03, 0x11F03, 1}, {0x11F34, 0x11F3A, 1}, {0x11F3E, 0x11F42, 1},
    {0x13439, 0x13440, 1}, {0x13447, 0x13455, 1}, {0x16F51, 0x16F87, 1}, {0x16FE4, 0x16FE4, 1},
    {0x16FF0, 0x16FF1, 1}, {0x18AF3, 0x18CD5, 1}, {0x18D00, 0x18D08, 1}, {0x1AFF0, 0x1AFF3, 1},
    {0x1AFF5, 0x1AFFB, 1}, {0x1AFFD, 0x1AFFE, 1}, {0x1B11F, 0x1B122, 1}, {0x1B132, 0x1B132, 1},
    {0x1B155, 0x1B155, 1}, {0x1CF00, 0x1CF2D, 1}, {0x1CF30, 0x1CF46, 1}, {0x1D165, 0x1D166, 1},
    {0x1D16D, 0x1D172, 1}, {0x1E08F, 0x1E08F, 1}, {0x1E2AE, 0x1E2AE, 1}, {0x1E4EC, 0x1E4EF, 1},
    {0x1F6D6, 0x1F6D7, 1}, {0x1F6DC, 0x1F6DF, 1}, {0x1F6FB, 0x1F6FC, 1}, {0x1F7F0, 0x1F7F0, 1},
    {0x1F90C, 0x1F90C, 1}, {0x1F93B, 0x1F93B, 2}, {0x1F946, 0x1F946, 2}, {0x1F972, 0x1F972, 1},
    {0x1F977, 0x1F979, 1}, {0x1F9A3, 0x1F9A4, 1}, {0x1F9AB, 0x1F9AD, 1}, {0x1F9CB, 0x1F9CC, 1},
    {0x1FA74, 0x1FA77, 1}, {0x1FA7B, 0x1FA7C, 1}, {0x1FA83, 0x1FA88, 1}, {0x1FA96, 0x1FABD, 1},
    {0x1FABF, 0x1FAC5, 1}, {0x1FACE, 0x1FADB, 1}, {0x1FAE0, 0x1FAE8, 1}, {0x1FAF0, 0x1FAF8, 1},
    {0x2A6E0, 0x2A6FF, 2}, {0x2B73A, 0x2B73F, 2}, {0x2B81E, 0x2B81F, 2}, {0x2CEA2, 0x2CEAF, 2},
    {0x2EBE1, 0x2F7FF, 2}, {0x2FA1E, 0x2FFFD, 2}, {0x3134B, 0x3134F, 2}, {0x323B0, 0x3FFFD, 2},
};

// Finds the first range that starts after `code` and steps back one, which leaves the only range
// that could hold it. For 0x93F that is 0x93E to 0x940, giving 1; 0x941 reaches the same range but
// lies past its end, giving -1. The miss is -1 because 0 is a real width in the table.
int override_width(char32_t code) {
  const auto* end = std::end(kFrontEndOverrides);
  const auto* it = std::upper_bound(std::begin(kFrontEndOverrides), end, code,
                                    [](char32_t c, const WidthRange& r) { return c < r.first; });
  if (it == std::begin(kFrontEndOverrides)) return -1;
  --it;
  return code <= it->last ? it->width : -1;
}

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The cheap ranges come first, and values past the last code point are answered before the table
// or utf8proc sees them. The table must be asked before utf8proc, or its exceptions would have no
// effect.
int char_width(char32_t code) {
  if (code < 0x20) return 0;
  if (code < 0x7F) return 1;
  if (code < 0xA0) return 0;
  if (code > 0x10FFFF) return 1;
  if (const int w = override_width(code); w >= 0) return w;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
  return std::clamp(w, 0, 2);
}

// `at` must be inside `text`. The starter byte gives the number of continuation bytes, and each of
// those adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, with length 3.
// `length` is at least 1 in every result, so a caller that steps by it always moves on.
Utf8Step decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b1 = byte(at);
  if (b1 < 0x80) return {b1, 1, true};
  std::size_t need = 0;
  char32_t code = 0;
  if ((b1 & 0xE0) == 0xC0) {
    need = 1;
    code = b1 & 0x1F;
  } else if ((b1 & 0xF0) == 0xE0) {
    need = 2;
    code = b1 & 0x0F;
  } else if ((b1 & 0xF8) == 0xF0) {
    need = 3;
    code = b1 & 0x07;
  } else {
    return {0, 1, false};  // a stray continuation byte or an impossible starter
  }
  std::size_t i = at + 1;
  // For E2 82 41 the third byte is no continuation, so two bytes are dropped and 41 is decoded
  // next as a plain A.
  for (; i <= at + need; ++i) {
    // A missing or wrong continuation drops what was read so far; that byte is looked at afresh.
    if (i >= text.size() || !is_continuation(byte(i))) return {0, i - at, false};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const std::size_t length = need + 1;
  // C0 80 decodes to 0 and loses only C0; the 80 left behind is then dropped by the next step as a
  // stray.
  if (need == 1 && code < 0x80) return {0, 1, false};  // overlong: only the starter goes
  // Overlong forms, encoded surrogates and the byte order mark EF BB BF are dropped with all three
  // bytes.
  if (need == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFEFF)) return {0, length, false};
  // F4 90 80 80 would be 0x110000, just past the last code point, and is dropped whole.
  if (need == 3 && (code < 0x10000 || code > 0x10FFFF)) return {0, length, false};
  return {code, length, true};
}

// Three bytes back is far enough, because a four-byte character that is cut off has at most three
// bytes present. Text ending in E2 82 gives 2; with AC added the character is complete and the
// result is 0.
std::size_t incomplete_utf8_tail(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(text[n - back]);
    if (is_continuation(b)) continue;
    // Counts the whole character including its starter, unlike `need` in decode_utf8, which counts
    // only the continuation bytes.
    std::size_t need = 0;
    if ((b & 0xE0) == 0xC0) need = 2;
    else if ((b & 0xF0) == 0xE0) need = 3;
    else if ((b & 0xF8) == 0xF0) need = 4;
    return need > back ? back : 0;
  }
  return 0;
}

namespace {

// Eight bytes at a time: a byte is below n in `word`.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
// Copying allows any alignment. Eight bytes must be readable at `p`, which the callers check
// first.
std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
// Subtracting n sets a byte's high bit when it was below n: 0x1F - 0x20 gives 0xFF. Bytes of 0x80
// and above are masked out by ~word. A borrow can spoil a neighbouring byte, but only when some
// byte really was below n, so the yes or no holds for n up to 128, though not the position.
bool any_below(std::uint64_t word, unsigned n) { return ((word - kOnes * n) & ~word & kHighs) != 0; }
// Adding 127 - n lifts larger bytes to 0x80 or more: for n = 0x7E, 0x7F becomes 0x80 and 0x7E
// stays at 0x7F. Bytes already at 0x80 or above count as above.
bool any_above(std::uint64_t word, unsigned n) { return (((word + kOnes * (127 - n)) | word) & kHighs) != 0; }
// The exclusive or turns a matching byte into 0, the only value below 1.
bool any_equal(std::uint64_t word, unsigned n) { return any_below(word ^ (kOnes * n), 1); }

}  // namespace

// Whole words are skipped while all eight bytes are printable; the byte loop then finds the exact
// end. Its single comparison covers both limits: 0x7E - 0x20 is 0x5E and passes, 0x7F gives 0x5F
// and fails, and 0x1F wraps to 0xFF and fails. The result is `i` itself when the first byte is not
// printable.
std::size_t end_of_printable_ascii(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  while (i + 8 <= n) {
    const std::uint64_t word = load8(text.data() + i);
    if (any_below(word, 0x20) || any_above(word, 0x7E)) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(text[i] - 0x20) < 0x5F) ++i;
  return i;
}

std::size_t find_control(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  while (i + 8 <= n) {
    const std::uint64_t word = load8(text.data() + i);
    // Bytes of 0x80 and above are not controls; take them out of the test.
    const std::uint64_t low = word & ~kHighs;
    // A byte such as 0x9B would be left as 0x1B once its high bit is gone and look like a control;
    // moving that bit down makes it 0x5B.
    const std::uint64_t high_bits = word & kHighs;
    const std::uint64_t as_ascii = low | (high_bits >> 1);  // 0x80+ becomes 0x40+: never a control
    // DEL is looked for in the original word, because 0xBF and 0xFF both turn into 0x7F in
    // `as_ascii`.
    if (any_below(as_ascii, 0x20) || any_equal(word, 0x7F)) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) != 0x7F) ++i;
  return i;
}

// With `join_` at 0, e followed by U+0301 gives 1 and then 0, and further marks join as well.
// U+0301 with nothing before it gives 1 and leaves `join_` at 0, so a second mark also takes a
// cell.
int WidthCounter::advance(char32_t code) {
  if (code >= 0x80 && code < 0xA0) {  // C1 controls are not printed
    join_ = 0;
    return 0;
  }
  const int w = char_width(code);
  if (w == 0) {
    if (join_ != 0) return 0;  // joins the character before it
    join_ = 0;
    return 1;                  // nothing to join: it takes a cell of its own
  }
  join_ = w;
  return w;
}

// Adds up the text in one pass, and `join_` carries over from one call to the next, so a text
// split between characters gives the same total as the whole.
std::size_t WidthCounter::advance(std::string_view text) {
  std::size_t columns = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t ascii_start = i;
    i = end_of_printable_ascii(text, i);
    if (i > ascii_start) {
      columns += i - ascii_start;
      // The last character of the run is one column wide, so this is the state that stepping
      // through it would have left.
      join_ = 1;
      continue;
    }
    const Utf8Step step = decode_utf8(text, i);
    // Malformed bytes take no column and leave `join_` alone, so a mark after them still joins the
    // character before them. `well_formed_` is not set back to true later.
    if (step.valid) columns += static_cast<std::size_t>(advance(step.code));
    else well_formed_ = false;
    i += step.length;
  }
  return columns;
}

}  // namespace bq::terminal_transform
