#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant/chat_stream.hpp"
#include "assistant/sse_reader.hpp"

namespace bq::assistant {
namespace {

std::string delta(std::string_view raw_json_content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(raw_json_content) + "\"}}]}\n\n";
}

const std::string kBefore = delta("Hello before-bad-chunk") + delta("good ") + delta("partial answer ");

struct Outcome {
  std::string text;  // the deltas joined
  std::size_t deltas = 0;
  bool done = false;
  std::optional<BreakKind> broke;
  std::string detail;
};

// The body fed in the given pieces, then ended.
Outcome read_body(const std::vector<std::string_view>& pieces) {
  ChatStream stream;
  Outcome out;
  auto take = [&](const ChatStreamStep& step) {
    for (const auto& d : step.deltas) out.text += d;
    out.deltas += step.deltas.size();
    out.done = out.done || step.done;
    if (step.broke && !out.broke) {
      out.broke = step.broke->kind;
      out.detail = step.broke->detail;
    }
  };
  for (auto p : pieces) take(stream.feed(p));
  take(stream.finish());
  return out;
}

struct BodyCase {
  std::string_view name;
  std::string body;
  std::string text;
  std::optional<BreakKind> broke;
  std::string_view detail = {};  // a part of the break's detail
  bool done = false;
};

const BodyCase kBodies[] = {
    {"a plain answer", delta("Hello ") + delta("world") + "data: [DONE]\n\n", "Hello world", std::nullopt, {}, true},
    {"nothing after [DONE] is read", delta("a") + "data: [DONE]\n\n" + delta("b") + "data: {oops\n\n", "a", std::nullopt, {}, true},
    {"an error event after deltas", kBefore + "data: {\"error\":{\"message\":\"the model fell over\"}}\n\n" + delta("lost"),
     "Hello before-bad-chunkgood partial answer ", BreakKind::EndpointError, "the model fell over"},
    {"an event that is not JSON", kBefore + "data: {oops\n\n", "Hello before-bad-chunkgood partial answer ", BreakKind::NotJson,
     "{oops"},
    {"a last event without its blank line is read", kBefore + delta("last words").substr(0, delta("last words").size() - 2),
     "Hello before-bad-chunkgood partial answer last words", std::nullopt},
    {"a last event with one line end of its two", kBefore + delta("last words").substr(0, delta("last words").size() - 1),
     "Hello before-bad-chunkgood partial answer last words", std::nullopt},
    {"[DONE] without its blank line", kBefore + "data: [DONE]", "Hello before-bad-chunkgood partial answer ", std::nullopt, {}, true},
    {"a last event cut inside its JSON", kBefore + "data: {\"choices\":[{\"delta\":{\"cont", "Hello before-bad-chunkgood partial answer ",
     BreakKind::CutShort},
    {"a last comment is nothing", kBefore + ": keep-al", "Hello before-bad-chunkgood partial answer ", std::nullopt},
    {"a byte that is not UTF-8 goes on", delta("before \xFF") + delta(" after"), "before \uFFFD after", std::nullopt},
    {"a lone escaped surrogate goes on", delta("before \\ud800") + delta(" after"), "before \uFFFD after", std::nullopt},
    {"a character split between deltas is whole", delta("before \xE6\x97") + delta("\xA5 after"), "before 日 after", std::nullopt},
    {"half a character before an error event still shows",
     delta("x\xE6\x97") + "data: {\"error\":\"stop\"}\n\n", "x\uFFFD", BreakKind::EndpointError, "stop"},
    {"half a character at the end", delta("x\xE6\x97"), "x\uFFFD", std::nullopt},
};

// However the transport cuts the body (inside a line, a CRLF, a character), the answer is the same.
TEST(ChatStream, EveryBodyAtEverySplitPoint) {
  for (const auto& c : kBodies) {
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      const auto got = read_body({std::string_view(c.body).substr(0, cut), std::string_view(c.body).substr(cut)});
      EXPECT_EQ(got.text, c.text);
      EXPECT_EQ(got.broke, c.broke);
      EXPECT_EQ(got.done, c.done);
      EXPECT_NE(got.detail.find(c.detail), std::string::npos) << got.detail;
    }
  }
}

TEST(ChatStream, EachEventIsItsOwnDeltaAndRoleChunksBringNone) {
  const std::string body = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n" + delta("a") + delta("b") + delta("c");
  const auto got = read_body({body});
  EXPECT_EQ(got.deltas, 3u);
  EXPECT_EQ(got.text, "abc");
}

TEST(ChatStream, ALineTooLongBreaksAfterWhatCame) {
  ChatStream stream;
  auto first = stream.feed(kBefore);
  EXPECT_EQ(first.deltas.size(), 3u);
  auto step = stream.feed("data: " + std::string(SseReader::kMaxLine, 'x'));
  ASSERT_TRUE(step.broke.has_value());
  EXPECT_EQ(step.broke->kind, BreakKind::TooLong);
  EXPECT_EQ(step.broke->bytes, kBefore.size() + 6 + SseReader::kMaxLine);
  EXPECT_NE(step.broke->detail.find("longer than"), std::string::npos);
  EXPECT_TRUE(stream.over());
  EXPECT_TRUE(stream.feed(delta("more")).deltas.empty());
  EXPECT_FALSE(stream.finish().broke.has_value());  // told once
}

TEST(ChatStream, BytesCountWhatArrived) {
  ChatStream stream;
  (void)stream.feed(kBefore);
  const std::string error = "data: {\"error\":\"e\"}\n\n";
  const auto step = stream.feed(error);
  ASSERT_TRUE(step.broke.has_value());
  EXPECT_EQ(step.broke->bytes, kBefore.size() + error.size());
  EXPECT_EQ(stream.bytes(), step.broke->bytes);
}

}  // namespace
}  // namespace bq::assistant
