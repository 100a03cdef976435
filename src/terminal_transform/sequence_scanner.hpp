#pragma once
// Splits a terminal output stream into text runs, control bytes and escape sequences, across reads:
// an unfinished sequence or character at the end of a read is held back and completed by the next.
// Strings (OSC, DCS, SOS, PM, APC) are passed on as they arrive, so nothing large is ever held back.
#include <cstddef>
#include <string>
#include <string_view>

namespace bq::terminal_transform {

class SequenceSink {
public:
  virtual ~SequenceSink() = default;
  // Printable bytes up to the next control byte; may hold malformed UTF-8, never a cut-off character.
  virtual void on_text(std::string_view run) = 0;
  // A control byte (0x00-0x1F or DEL) outside any sequence: a one-byte view of the input.
  virtual void on_control(std::string_view byte) = 0;
  // ESC, its intermediate bytes and its final byte (ESC 7, ESC ( B, ESC # 8, ...).
  virtual void on_escape(std::string_view sequence) = 0;
  // A whole control sequence from ESC [ to its final byte. Control bytes inside it take effect at
  // their place in the stream, as the terminal executes them while it reads the sequence.
  virtual void on_csi(std::string_view sequence) = 0;
  // Bytes that change nothing on the screen's layout: strings, aborted and over-long sequences.
  virtual void on_opaque(std::string_view bytes) = 0;
};

class SequenceScanner {
public:
  // The most bytes held back between reads; a sequence longer than this is passed on unread.
  static constexpr std::size_t kMaxHeldBytes = 4096;

  // The views handed to `sink` stay valid until the next call (or as long as `input` does).
  void scan(std::string_view input, SequenceSink& sink);
  std::size_t held_bytes() const { return pending_.size(); }

private:
  enum class Mode { Ground, OscString, OtherString, LongCsi, LongEscape };
  std::size_t scan_string(std::string_view buf, std::size_t at, SequenceSink& sink);
  std::size_t scan_long(std::string_view buf, std::size_t at, SequenceSink& sink);
  // Returns where scanning goes on, or npos when the rest of `buf` was held back.
  std::size_t scan_escape(std::string_view buf, std::size_t at, SequenceSink& sink);
  std::size_t hold(std::string_view buf, std::size_t at, SequenceSink& sink, Mode when_too_long);

  Mode mode_ = Mode::Ground;
  std::string pending_;
  std::string joined_;  // what was held back, followed by the input
};

}  // namespace bq::terminal_transform
