// Framing of the output stream, with every case cut at every byte.
#include <gtest/gtest.h>

#include "terminal_transform/sequence_scanner.hpp"

namespace bq::terminal_transform {
namespace {

// Records what the scanner delivers; adjacent text and opaque bytes are joined, since where a run
// is cut does not matter to them.
struct Recorder final : SequenceSink {
  // Each token is one kind letter followed by the exact bytes delivered, so a comparison checks
  // both the callback chosen and its contents.
  std::vector<std::string> tokens;
  void add(char kind, std::string_view bytes) {
    // The emptiness test must come first, since back() needs an element. Text cut as "c" and "d"
    // joins into "Tcd", while two adjacent control bytes stay two tokens, as in "C\r", "C\n".
    if (!tokens.empty() && tokens.back()[0] == kind && (kind == 'T' || kind == 'O')) tokens.back() += bytes;
    else tokens.push_back(kind + std::string(bytes));
  }
  void on_text(std::string_view run) override { add('T', run); }
  void on_control(std::string_view byte) override { add('C', byte); }
  void on_escape(std::string_view s) override { add('E', s); }
  void on_csi(std::string_view s) override { add('S', s); }
  void on_opaque(std::string_view b) override { add('O', b); }
};

struct FrameCase {
  const char* name;
  std::string input;
  std::vector<std::string> tokens;
};

// Literals such as "\x1b" "7" are split because a hex escape takes in every hex digit after it. In
// the first title case the ESC ends the string early, so the later BEL arrives as a plain control
// byte.
const FrameCase kCases[] = {
    {"text and controls", "ab\r\ncd", {"Tab", "C\r", "C\n", "Tcd"}},
    {"control sequence", "a\x1b[1;31mb", {"Ta", "S\x1b[1;31m", "Tb"}},
    {"private mode", "\x1b[?1049h", {"S\x1b[?1049h"}},
    {"escape with an intermediate", "\x1b(Bx\x1b#8", {"E\x1b(B", "Tx", "E\x1b#8"}},
    {"two-byte escape", "\x1b" "7\x1b" "8", {"E\x1b" "7", "E\x1b" "8"}},
    {"title ended by BEL", "\x1b]0;t\x1b[1mx\x07y", {"O\x1b]0;t", "S\x1b[1m", "Tx", "C\x07", "Ty"}},
    {"title ended by BEL, plain", "\x1b]0;title\x07y", {"O\x1b]0;title\x07", "Ty"}},
    {"string ended by ESC backslash", "\x1bPdata\x1b\\z", {"O\x1bPdata", "E\x1b\\", "Tz"}},
    {"control sequence abandoned by ESC", "\x1b[12\x1b[2Jx", {"O\x1b[12", "S\x1b[2J", "Tx"}},
    {"control sequence cancelled", "\x1b[12\x18x", {"O\x1b[12\x18", "Tx"}},
    {"control byte inside a control sequence", "\x1b[1\n2A", {"S\x1b[1\n2A"}},
    {"multi-byte text", "日本\x1b[m語", {"T日本", "S\x1b[m", "T語"}},
    {"malformed text", "a\xff\xe6(", {"Ta\xff\xe6(" }},
};

TEST(SequenceScanner, EveryCaseAtEveryCut) {
  for (const auto& c : kCases) {
    // Cuts 0 and size() leave one piece empty, which covers the uncut input and an empty scan.
    // Both pieces go through the same scanner, so it must carry an unfinished sequence between
    // calls.
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      SequenceScanner scanner;
      Recorder recorder;
      scanner.scan(std::string_view(c.input).substr(0, cut), recorder);
      scanner.scan(std::string_view(c.input).substr(cut), recorder);
      EXPECT_EQ(recorder.tokens, c.tokens) << c.name << ", cut at " << cut;
      EXPECT_EQ(scanner.held_bytes(), 0u) << c.name << ", cut at " << cut;
    }
  }
}

TEST(SequenceScanner, HoldsOnlyWhatCanStillBeCompleted) {
  SequenceScanner scanner;
  Recorder recorder;
  // \xe6 opens a three-byte UTF-8 character and \x97 is its second byte, so two bytes wait for the
  // third.
  scanner.scan("ab\xe6\x97", recorder);
  EXPECT_EQ(scanner.held_bytes(), 2u);
  scanner.scan("\x1b", recorder);  // the cut-off character can never be completed now
  EXPECT_EQ(recorder.tokens, (std::vector<std::string>{"Tab\xe6\x97"}));
  // The two stale bytes went out as text, and the one byte now held is the ESC, which may still
  // begin a sequence.
  EXPECT_EQ(scanner.held_bytes(), 1u);
}

}  // namespace
}  // namespace bq::terminal_transform
