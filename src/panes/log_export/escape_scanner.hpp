#pragma once
// Splits terminal output into runs of text and escape sequences. Push-style: push() the bytes that
// arrived, then call next() until it answers NeedMore; close() marks the end of the input.
//
// At ESC: "ESC ]" starts an operating-system command, "ESC P", "ESC X", "ESC ^" and "ESC _" the other
// string commands; each ends where the screen ends it: at "ESC \", at any other ESC (which then starts
// a sequence of its own), at CAN or SUB, and the operating-system command at BEL too. "ESC [" starts a
// control sequence whose parameter text runs to the first byte in 0x40..0x7E (its final byte), or is
// abandoned at an ESC or cancelled by CAN or SUB; ESC with
// one of ( ) * + - . / designates a character set and runs to its final byte (0x30..0x7E, after any
// intermediate bytes 0x20..0x2F), so "ESC ( B" goes whole; ESC with any other byte is a two-byte sequence;
// ESC as the last byte of the input is dropped.
//
// A terminator or final byte must come within a bounded distance of its introducer. When it does not,
// the bytes are not a sequence: only the introducer is dropped and the rest is read again as output, so a
// stray "ESC ]" or "ESC [" cannot swallow the rest of a log. A sequence cut off by the end of the input
// (shorter than the bound) is dropped whole, as it was never finished. The scan is linear in the input:
// a region known to hold no terminator is never searched twice.
#include <cstddef>
#include <string>
#include <string_view>

namespace bq::panes {

struct ScanItem {
  enum class Kind {
    NeedMore,  // everything pushed so far is consumed, or the next sequence needs more input
    Text,      // `bytes`: a run of output holding no ESC
    Csi,       // a control sequence: `bytes` is its parameter text, `final` its final byte
    Dropped,   // a string command, a designation, a two-byte sequence (`final`: its second byte) or an
               // unfinished tail
  };
  Kind kind = Kind::NeedMore;
  std::string_view bytes;
  char final = 0;
};

class EscapeScanner {
public:
  // Parameter text longer than this is no control sequence (real ones are a few dozen bytes).
  static constexpr std::size_t kMaxCsiParams = 1024;
  // Command bodies longer than this are no command; titles, links and clipboard data stay well below.
  static constexpr std::size_t kMaxOscBody = std::size_t{1} << 20;
  // Intermediate bytes a character-set designation may hold after its introducer (real ones hold one).
  static constexpr std::size_t kMaxDesignationIntermediates = 4;

  void push(std::string_view bytes);
  void close() { closed_ = true; }
  // The views in the answer stay valid until the next push().
  ScanItem next();

private:
  ScanItem control_sequence();
  ScanItem string_command(bool bel_ends);
  ScanItem designation();
  ScanItem dropped(std::size_t new_pos) {
    pos_ = new_pos;
    return {ScanItem::Kind::Dropped, {}, 0};
  }

  std::string buf_;
  std::size_t pos_ = 0;          // first byte not yet handed out
  bool closed_ = false;
  std::size_t csi_scanned_ = 0;  // for the control sequence at pos_: no final byte before this index
  // No command terminator starts inside [osc_clean_from_, osc_clean_to_).
  std::size_t osc_clean_from_ = 0;
  std::size_t osc_clean_to_ = 0;
};

}  // namespace bq::panes
