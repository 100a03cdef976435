#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "panes/log_export/escape_scanner.hpp"
#include "support/thread_cpu.hpp"

namespace bq::panes {
namespace {

using test::thread_cpu_time;

// What the scanner saw, as text: output bytes as they are, a control sequence as <params|final>, a
// dropped sequence as ~. Neighbouring text runs merge, so the record does not depend on how the input
// was cut.
std::string scan_pieces(const std::vector<std::string_view>& pieces) {
  EscapeScanner scanner;
  std::string seen;
  auto drain = [&] {
    for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) {
      switch (item.kind) {
        case ScanItem::Kind::Text: seen += item.bytes; break;
        case ScanItem::Kind::Csi: seen += "<" + std::string(item.bytes) + "|" + item.final + ">"; break;
        case ScanItem::Kind::Dropped: seen += "~"; break;
        case ScanItem::Kind::NeedMore: break;
      }
    }
  };
  for (auto piece : pieces) {
    scanner.push(piece);
    drain();
  }
  scanner.close();
  drain();
  return seen;
}

TEST(EscapeScanner, EveryCaseAtEverySplitPoint) {
  struct Case { const char* name; std::string in; std::string seen; };
  const std::vector<Case> cases = {
      {"plain text", "hello\r\n", "hello\r\n"},
      {"control sequence", "a\x1b[1;31mb", "a<1;31|m>b"},
      {"final byte is the first in 0x40..0x7E", "\x1b[?25h\x1b[ q", "<?25|h><" " |q>"},
      {"non-ASCII bytes are parameters", "\x1b[\xc3\xa9Z", "<\xc3\xa9|Z>"},
      {"command ended by BEL", "\x1b]0;title\x07x", "~x"},
      {"command ended by ESC backslash", "\x1b]8;;u\x1b\\x", "~x"},
      {"ESC inside a command ends it and starts a sequence", "\x1b]0;a\x1bz\x07x", "~~\x07x"},
      {"an unterminated title ends at the next sequence", "a\x1b]0;junk\nb\x1b[?2004hc", "a~<?2004|h>c"},
      {"CAN and SUB cancel a command", "\x1b]0;a\x18" "b\x1b]0;c\x1a" "d", "~b~d"},
      {"a device control string ends at ST, not at BEL", "\x1bP1$qm\x07B\x1b\\C", "~C"},
      {"the other string commands end alike", "\x1bXs\x07\x1b\\a\x1b^p\x1b[1mb\x1b_k\x18" "c", "~a~<1|m>b~c"},
      {"an unfinished device control string at the end", "ab\x1bPq#0", "ab~"},
      {"ESC abandons a control sequence", "a\x1b[12\x1b[3mb", "a~<3|m>b"},
      {"CAN cancels a control sequence", "a\x1b[12\x18" "b", "a~b"},
      {"two-byte sequence", "a\x1b" "7b\x1b\x1b" "c", "a~b~c"},
      {"ESC at the end", "ab\x1b", "ab~"},
      {"unfinished control sequence at the end", "ab\x1b[12;", "ab~"},
      {"unfinished command at the end", "ab\x1b]0;ti", "ab~"},
      {"command whose last byte is ESC", "ab\x1b]0;ti\x1b", "ab~"},
      {"charset designation goes whole", "a\x1b(Bb\x1b)0c", "a~b~c"},
      {"designation with an intermediate byte", "\x1b(%5x", "~x"},
      {"designator without a final byte", "\x1b(\x07x\x1b/\x1b[1m", "~\x07x~<1|m>"},
      {"designation with too many intermediates", "\x1b(%%%%%5x", "~%%%%%5x"},
      {"designation cut off at the end", "ab\x1b(%", "ab~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view all(c.in);
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      ASSERT_EQ(scan_pieces({all.substr(0, cut), all.substr(cut)}), c.seen) << "cut at " << cut;
    }
  }
}

TEST(EscapeScanner, BoundsAtTheExactLimit) {
  const std::string at_limit(EscapeScanner::kMaxCsiParams, '9');
  const std::string past_limit(EscapeScanner::kMaxCsiParams + 1, '9');
  EXPECT_EQ(scan_pieces({"\x1b[" + at_limit + "m"}), "<" + at_limit + "|m>");
  EXPECT_EQ(scan_pieces({"\x1b[" + past_limit + "m"}), "~" + past_limit + "m");

  const std::string body(EscapeScanner::kMaxOscBody, 'b');
  const std::string longer(EscapeScanner::kMaxOscBody + 1, 'b');
  EXPECT_EQ(scan_pieces({"\x1b]" + body + "\x07z"}), "~z");
  EXPECT_EQ(scan_pieces({"\x1b]" + body + "\x1b\\z"}), "~z");
  EXPECT_EQ(scan_pieces({"\x1b]" + longer + "\x07z"}), "~" + longer + "\x07z");
  // The same, arriving in small pieces.
  std::vector<std::string_view> pieces;
  const std::string input = "\x1b]" + longer + "\x07z";
  for (std::size_t at = 0; at < input.size(); at += 4093) pieces.push_back(std::string_view(input).substr(at, 4093));
  EXPECT_EQ(scan_pieces(pieces), "~" + longer + "\x07z");
}

TEST(EscapeScanner, IntroducersInsideARejectedCommandStillWork) {
  const std::string pad(EscapeScanner::kMaxOscBody, '.');
  // The first command has no end in reach; one opened inside its stretch has its own reach.
  const std::string input = "\x1b]x" + pad + "\x1b]0;t\x07" "end";
  EXPECT_EQ(scan_pieces({input}), "~x" + pad + "~end");
}

TEST(EscapeScanner, HostileInputScansInLinearTime) {
  // Command introducers every few bytes and no terminator anywhere (each ends the one before, as on
  // the screen), and long device control strings with bells but no end in reach: a rescan per
  // introducer would take minutes; a linear scan takes milliseconds.
  std::string input;
  while (input.size() < 16 * 1024 * 1024) input += "\x1b]ab";
  // CPU time of this thread, not the wall clock: a loaded machine stretches the wall clock, never
  // the work a rescan would add.
  const auto start = thread_cpu_time();
  const std::string seen = scan_pieces({input});
  const auto took = thread_cpu_time() - start;
  EXPECT_LT(took, std::chrono::seconds(5));
  // Each command ends at the next introducer, as on the screen: all of them are dropped.
  EXPECT_EQ(seen, std::string(input.size() / 4, '~'));

  std::string bells = "\x1bP";
  while (bells.size() < 3 * EscapeScanner::kMaxOscBody) bells += "q\x07";
  const auto bells_start = thread_cpu_time();
  const std::string bells_seen = scan_pieces({bells});
  EXPECT_LT(thread_cpu_time() - bells_start, std::chrono::seconds(5));
  EXPECT_EQ(bells_seen, "~" + bells.substr(2));
}

}  // namespace
}  // namespace bq::panes
