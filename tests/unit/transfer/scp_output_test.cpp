// scp's terminal output as the page's progress line: control sequences gone, carriage returns as
// spaces, non-ASCII names kept, a character cut between two reads whole, and scp's last words kept.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "panes/api.hpp"
#include "transfer/scp_output.hpp"

namespace bq::transfer {
namespace {

struct CleanCase {
  std::string_view name;
  std::string_view in;
  std::string_view want;
};

const CleanCase kCleanCases[] = {
    {"plain progress", "a.bin   42%  420KB 1.0MB/s   00:01 ETA", "a.bin   42%  420KB 1.0MB/s   00:01 ETA"},
    {"carriage returns as spaces", "\ra.bin  10%\ra.bin  20%", " a.bin  10% a.bin  20%"},
    {"control sequence with parameters", "\x1b[2K\x1b[1;31mred\x1b[0m", "red"},
    {"title with BEL and with ESC \\", "\x1b]0;title\x07" "a\x1b]2;t\x1b\\b", "ab"},
    {"title never ended", "x\x1b]0;title", "x"},
    {"two-character sequence", "\x1b" "7a\x1b" "8", "a"},
    {"ESC at the very end", "done\x1b", "done"},
    {"only sequences", "\x1b[K\x1b[?25l", ""},
    {"Japanese kept", "資料/報告書.pdf  50%", "資料/報告書.pdf  50%"},
    {"ESC before a multi-byte character takes it whole", "a\x1bé b", "a b"},
    {"line feeds and tabs stay", "a\tb\nc", "a\tb\nc"},
};

TEST(StripControlSequencesText, Table) {
  for (const auto& c : kCleanCases) {
    EXPECT_EQ(panes::strip_control_sequences_text(c.in), c.want) << c.name;
  }
}

// Every case at every split point between two reads: the joined result is the same text, and
// nothing is ever replaced by U+FFFD (a cut character waits for the rest of it).
TEST(ScpOutputDecoder, ACharacterCutBetweenTwoReadsComesOutWhole) {
  const std::string text = "\r報告書.pdf  12%  1024KB  ü 😀";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(fmt::format("split at {}", cut));
    ScpOutputDecoder decoder;
    const auto head = decoder.feed(std::string_view(text).substr(0, cut));
    const auto tail = decoder.feed(std::string_view(text).substr(cut));
    EXPECT_EQ(head + tail, " 報告書.pdf  12%  1024KB  ü 😀");
    EXPECT_EQ((head + tail).find("\xEF\xBF\xBD"), std::string::npos);
  }
}

TEST(ScpOutputDecoder, InvalidBytesBecomeReplacementCharacters) {
  ScpOutputDecoder decoder;
  EXPECT_EQ(decoder.feed("a\xFF" "b\xC3(c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD(c");
  // A lead byte at the end waits; what follows decides whether it was a character.
  EXPECT_EQ(decoder.feed("x\xE5"), "x");
  EXPECT_EQ(decoder.feed("z"), "\xEF\xBF\xBDz");
}

TEST(ScpOutputText, HoldsTheLastChunkAndTheLastLinesWhicheverReadsTheyCameIn) {
  ScpOutputText text;
  EXPECT_EQ(text.current(), "");
  EXPECT_EQ(text.last_words(), "");
  text.replace(" a.bin   3%  12KB");
  text.replace("\nscp: dest open \"/x/y\": No such");
  text.replace(" file or directory \n");
  text.replace("scp: failed to upload file a.bin \n \n");
  EXPECT_EQ(text.current(), "scp: failed to upload file a.bin \n \n");
  EXPECT_EQ(text.last_words(), "scp: dest open \"/x/y\": No such file or directory\nscp: failed to upload file a.bin");

  // Only the end is kept, cut between characters.
  ScpOutputText long_text;
  long_text.replace("日本語");
  long_text.replace(std::string(ScpOutputText::kKeptTail - 7, 'x'));  // two bytes too many: 日 goes whole
  EXPECT_EQ(long_text.last_words(), "本語" + std::string(ScpOutputText::kKeptTail - 7, 'x'));
}

// scp goes on with the other files of a tree after a failure; what it said about the failure is
// the answer, not the progress lines that came after it.
TEST(ScpOutputText, ScpsComplaintsOutlastTheProgressLinesAfterThem) {
  ScpOutputText text;
  text.replace(" a.txt   0%    0     0.0KB/s   --:-- ETA a.txt 100%    2     1.0KB/s   00:00 \n");
  text.replace("b.txt 100% 1 0.5KB/s 00:00 scp: remote open \"/r/t/secret.txt\": Permission den");
  text.replace("ied \n");
  for (int i = 0; i < 40; ++i) text.replace(fmt::format(" f{}.txt 100%   10   5.0KB/s   00:00 \n", i));
  EXPECT_EQ(text.last_words(), "scp: remote open \"/r/t/secret.txt\": Permission denied");

  // The last two complaints, an unfinished last line among them.
  text.replace("scp: download /r/t/x: not a regular file\n");
  text.replace(" y.txt 100% 1 0.5KB/s 00:00 \nscp: failed to download /r/t");
  EXPECT_EQ(text.last_words(), "scp: download /r/t/x: not a regular file\nscp: failed to download /r/t");
}

}  // namespace
}  // namespace bq::transfer
