/*
 * Cuts a byte stream into pieces and hands each to the sink in stream order. The main loop looks
 * at the mode first, since a read may begin inside a string or an over-long sequence, and
 * otherwise picks a branch by the next byte. An unfinished escape or character is kept in a member
 * and put in front of the next input, so one scanner must see the reads of one stream in order.
 */
#include "terminal_transform/sequence_scanner.hpp"

#include "terminal_transform/display_width.hpp"

namespace bq::terminal_transform {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and pass the
// control test below 0x20.
unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

void SequenceScanner::scan(std::string_view input, SequenceSink& sink) {
  std::string_view buf = input;
  if (!pending_.empty()) {
    // The sink's views may point into this copy, so it is separate from the held bytes, which can
    // be rewritten during the same scan.
    joined_.assign(pending_);
    pending_.clear();
    joined_.append(input);
    buf = joined_;
  }
  std::size_t i = 0;
  while (i < buf.size()) {
    if (mode_ == Mode::OscString || mode_ == Mode::OtherString) {
      i = scan_string(buf, i, sink);
      continue;
    }
    if (mode_ == Mode::LongCsi || mode_ == Mode::LongEscape) {
      i = scan_long(buf, i, sink);
      continue;
    }
    const unsigned char b = at(buf, i);
    if (b == kEsc) {
      i = scan_escape(buf, i, sink);
      if (i == std::string_view::npos) return;
      continue;
    }
    if (is_control(b)) {
      sink.on_control(buf.substr(i, 1));
      ++i;
      continue;
    }
    const std::size_t end = find_control(buf, i + 1);
    std::string_view run = buf.substr(i, end - i);
    // Only a run that touches the end of the buffer can be completed by the next read; one stopped
    // by a control byte goes out as it is.
    if (end == buf.size()) {
      const std::size_t cut = incomplete_utf8_tail(run);
      if (cut > 0) {
        pending_.assign(run.substr(run.size() - cut));
        run.remove_suffix(cut);
      }
    }
    if (!run.empty()) sink.on_text(run);
    i = end;
  }
}

std::size_t SequenceScanner::scan_string(std::string_view buf, std::size_t i, SequenceSink& sink) {
  // The terminal ends a string at BEL (OSC only) or ESC \; ESC followed by anything else ends it
  // too and starts a new sequence, and CAN or SUB abort it.
  const std::size_t start = i;
  for (; i < buf.size(); ++i) {
    const unsigned char b = at(buf, i);
    if (b == kEsc) {
      mode_ = Mode::Ground;
      break;
    }
    if (b == kCan || b == kSub || (b == kBel && mode_ == Mode::OscString)) {
      mode_ = Mode::Ground;
      ++i;
      break;
    }
  }
  if (i > start) sink.on_opaque(buf.substr(start, i - start));
  return i;
}

std::size_t SequenceScanner::scan_long(std::string_view buf, std::size_t i, SequenceSink& sink) {
  const std::size_t start = i;
  // Parameters such as digits (0x30-0x39) must not end a control sequence, but they do end a plain
  // escape.
  const unsigned char first_final = mode_ == Mode::LongCsi ? 0x40 : 0x30;
  for (; i < buf.size(); ++i) {
    const unsigned char b = at(buf, i);
    if (b == kEsc) {
      mode_ = Mode::Ground;
      break;
    }
    if (b == kCan || b == kSub || (b >= first_final && b <= 0x7E)) {
      mode_ = Mode::Ground;
      ++i;
      break;
    }
  }
  if (i > start) sink.on_opaque(buf.substr(start, i - start));
  return i;
}

std::size_t SequenceScanner::hold(std::string_view buf, std::size_t i, SequenceSink& sink, Mode when_too_long) {
  // Exactly 4096 bytes are still held; with 4097 the mode changes and later reads are skipped up
  // to the final byte.
  if (buf.size() - i <= kMaxHeldBytes) {
    pending_.assign(buf.substr(i));
    return std::string_view::npos;
  }
  sink.on_opaque(buf.substr(i));  // far longer than any real sequence: give up reading it
  mode_ = when_too_long;
  return buf.size();
}

std::size_t SequenceScanner::scan_escape(std::string_view buf, std::size_t i, SequenceSink& sink) {
  if (i + 1 >= buf.size()) return hold(buf, i, sink, Mode::LongEscape);
  const unsigned char kind = at(buf, i + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // The two-byte opener goes out alone, and the string's body follows from the next loop step
    // without being held.
    sink.on_opaque(buf.substr(i, 2));
    mode_ = kind == ']' ? Mode::OscString : Mode::OtherString;
    return i + 2;
  }
  if (kind == '[') {
    for (std::size_t j = i + 2; j < buf.size(); ++j) {
      const unsigned char b = at(buf, j);
      if (b >= 0x40 && b <= 0x7E) {
        // For ESC [ 3 1 m at i = 0, j is 4 at the m: the view has 5 bytes and scanning goes on at
        // 5.
        sink.on_csi(buf.substr(i, j + 1 - i));
        return j + 1;
      }
      if (b == kEsc || b == kCan || b == kSub) {  // the sequence is abandoned
        const std::size_t end = b == kEsc ? j : j + 1;
        sink.on_opaque(buf.substr(i, end - i));
        return end;
      }
    }
    return hold(buf, i, sink, Mode::LongCsi);
  }
  // ESC, intermediate bytes (space to /), final byte (0 to ~).
  for (std::size_t j = i + 1; j < buf.size(); ++j) {
    const unsigned char b = at(buf, j);
    if (b >= 0x20 && b <= 0x2F) continue;
    if (b >= 0x30 && b <= 0x7E) {
      sink.on_escape(buf.substr(i, j + 1 - i));
      return j + 1;
    }
    // Anything else abandons the escape; that byte is read afresh.
    const std::size_t end = (b == kCan || b == kSub) ? j + 1 : j;
    sink.on_opaque(buf.substr(i, end - i));
    return end;
  }
  return hold(buf, i, sink, Mode::LongEscape);
}

}  // namespace bq::terminal_transform
