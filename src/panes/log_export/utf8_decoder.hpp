#pragma once
// Incremental UTF-8 decoding for streamed logs. Each invalid sequence becomes one U+FFFD per maximal
// subpart (the usual lossy rule), and a sequence split across two chunks decodes as if it were whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace bq::panes {

inline constexpr char32_t kReplacementChar = 0xFFFD;

class Utf8Decoder {
public:
  // Calls on_char(char32_t) for every complete character in `bytes`; an unfinished tail is kept.
  template <class OnChar>
  void feed(std::string_view bytes, OnChar&& on_char) {
    for (const char ch : bytes) {
      const auto b = static_cast<std::uint8_t>(ch);
      if (need_ == 0 && b < 0x80) {
        on_char(static_cast<char32_t>(b));
        continue;
      }
      if (need_ > 0) {
        if (b >= lo_ && b <= hi_) {
          code_ = (code_ << 6) | (b & 0x3Fu);
          lo_ = 0x80;
          hi_ = 0xBF;
          if (--need_ == 0) on_char(code_);
          continue;
        }
        // The subpart read so far is invalid; this byte starts afresh.
        need_ = 0;
        on_char(kReplacementChar);
        if (b < 0x80) {
          on_char(static_cast<char32_t>(b));
          continue;
        }
      }
      start(b, on_char);
    }
  }

  // Ends the stream (or a run of text before an escape sequence): an unfinished sequence becomes U+FFFD.
  template <class OnChar>
  void flush(OnChar&& on_char) {
    if (need_ > 0) {
      need_ = 0;
      on_char(kReplacementChar);
    }
  }

  // Like feed(), but a run of bytes that `plain` accepts (it may accept ASCII bytes only) goes to
  // on_run(std::string_view) whole: most log output is such runs, and they need no decoding.
  template <class Plain, class OnRun, class OnChar>
  void feed_runs(std::string_view bytes, Plain&& plain, OnRun&& on_run, OnChar&& on_char) {
    for (std::size_t i = 0; i < bytes.size();) {
      std::size_t run = 0;
      while (i + run < bytes.size() && plain(bytes[i + run])) ++run;
      if (run > 0 && need_ == 0) {
        on_run(bytes.substr(i, run));
        i += run;
      } else {
        feed(bytes.substr(i, 1), on_char);
        ++i;
      }
    }
  }

private:
  template <class OnChar>
  void start(std::uint8_t b, OnChar& on_char) {
    lo_ = 0x80;
    hi_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      code_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      code_ = b & 0x0Fu;
      if (b == 0xE0) lo_ = 0xA0;  // no overlong forms
      if (b == 0xED) hi_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      code_ = b & 0x07u;
      if (b == 0xF0) lo_ = 0x90;
      if (b == 0xF4) hi_ = 0x8F;  // nothing above U+10FFFF
    } else {
      on_char(kReplacementChar);  // a stray continuation byte or a byte that never starts a character
    }
  }

  int need_ = 0;
  char32_t code_ = 0;
  std::uint8_t lo_ = 0x80;
  std::uint8_t hi_ = 0xBF;
};

// Writes the UTF-8 form of `c` (1 to 4 bytes) at `p` and answers the end of what it wrote.
inline char* encode_utf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buf[4];
  const char* end = encode_utf8(buf, c);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace bq::panes
