// Answers that break after part of them came: what came is delivered first, then one error that says
// how it broke and after how many bytes (never "could not reach", which is said only when no byte of
// an answer came), in English and as fields the page words itself. Answers with bytes that are not
// UTF-8 go on to their end.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "assistant/llm_service.hpp"
#include "assistant/sse_reader.hpp"
#include "integration/assistant/llm_test_server.hpp"
#include "integration/assistant/recording_events.hpp"

namespace bq::assistant {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LlmTestServer;
using test::RecordedRequest;
using test::RecordingEvents;

std::string delta(std::string_view raw_json_content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(raw_json_content) + "\"}}]}\n\n";
}

// The same three events as bytes on the wire and, below, as the text they carry; change both
// together. On the wire they take 3 * 46 + 42 = 180 bytes, the count most cases expect.
const std::string kBefore = delta("Hello before-bad-chunk") + delta("good ") + delta("partial answer ");
const std::string kArrived = "Hello before-bad-chunkgood partial answer ";

// The size line is in hex: delta("good ") has 51 bytes, so its chunk starts with 33. Empty data
// would give 0 and a blank line, which is the chunk that ends a body.
std::string chunk(std::string_view data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

// The handler plays the endpoint and the other fields say what must come of it. With no kind,
// message_part and bytes are not looked at.
struct BrokenCase {
  std::string_view name;
  LlmTestServer::Handler handler;
  std::string content;                  // what the page is given
  std::optional<std::string_view> kind;  // the failure's kind; none: the answer ends well
  std::string_view message_part = {};
  std::optional<std::uint64_t> bytes = {};  // where the count does not depend on the transport's pieces
};

TEST(BrokenAnswers, WhatArrivedComesFirstThenHowItBroke) {
  // Some handlers below capture this string and the next by reference, so both must be declared
  // before the cases and outlive the loop.
  const std::string error_event = "data: {\"error\":{\"message\":\"the model ran out of memory\"}}\n\n";
  const std::string last = delta("last words");
  const BrokenCase cases[] = {
      {"a chunked encoding error",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream", "Transfer-Encoding: chunked\r\n");
         c.send(chunk(delta("Hello before-bad-chunk")) + chunk(delta("good ")) + chunk(delta("partial answer ")));
         // zz stands where a hex chunk size is due. The expected count stays at 180: neither the
         // chunk framing nor this text is counted.
         c.send("zz\r\nnot a chunk\r\n");
       },
       kArrived, "chunked", "its chunked transfer encoding was broken", kBefore.size()},
      {"a body cut short of its length",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream", "Content-Length: 100000\r\n");
         c.send(kBefore);
       },
       kArrived, "cut-short", "the connection closed before the answer was complete", kBefore.size()},
      {"a chunked body that ends without its last chunk",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream", "Transfer-Encoding: chunked\r\n");
         // The chunk and its events are whole, but the zero-size chunk is missing, so the body
         // still counts as cut short.
         c.send(chunk(kBefore));
       },
       kArrived, "cut-short", "the connection closed before the answer was complete", kBefore.size()},
      {"an error event",
       [&](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         c.send(kBefore + error_event);
       },
       kArrived, "endpoint-error", "the endpoint reported an error: the model ran out of memory", kBefore.size() + error_event.size()},
      {"a line too long",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         c.send(kBefore);
         // The limit is passed with no newline sent, so the reader has to give up before the line
         // ends.
         c.send("data: " + std::string(SseReader::kMaxLine + 10, 'x'));
       },
       kArrived, "too-long", "longer than"},
      {"an answer that stalls",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         c.send(kBefore);
         // Holds the connection open for up to 10 s, well past the 2 s silence limit set below.
         // Returning at once would make this a cut-short answer and not a stalled one.
         c.wait_peer_closed(10s);
       },
       kArrived, "stalled", "it sent nothing for 2 s", kBefore.size()},
      {"a last event cut inside its JSON",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // The fragment is 23 bytes long and counts as received although it gives no text: 180 +
         // 23 = 203.
         c.send(kBefore + "data: {\"choices\":[{\"del");
       },
       kArrived, "cut-short", "the body ended inside an event", kBefore.size() + 23},
      {"a last event without its blank line",
       [&](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // Drops both newlines, so even the data line is unfinished. Its JSON is whole and no
         // length was promised, so the closing connection ends the answer well.
         c.send(kBefore + last.substr(0, last.size() - 2));
       },
       kArrived + "last words", std::nullopt},
      {"a last event without its blank line in a body of known length",
       [&](const RecordedRequest&, Connection& c) {
         const std::string body = kBefore + last.substr(0, last.size() - 2);
         c.head(200, "text/event-stream", "Content-Length: " + std::to_string(body.size()) + "\r\n");
         c.send(body);
       },
       kArrived + "last words", std::nullopt},
      {"bytes that are not UTF-8 and a lone surrogate go on",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // FF can never occur in UTF-8, and a lone surrogate is no character, so each becomes
         // U+FFFD. The three bytes of 日 (E6 97 A5) are split over two events and must be joined
         // across them, not replaced one by one.
         c.send(delta("before \xFF") + delta(" \\ud800 ") + delta("split \xE6\x97") + delta("\xA5 after") + "data: [DONE]\n\n");
       },
       "before \uFFFD \uFFFD split 日 after", std::nullopt},
      {"a body sent a byte at a time keeps its characters whole",
       [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // Here the split is in the transport: each of these characters takes three bytes and so
         // spans three sends.
         for (char b : delta("日本語の") + delta("答え") + "data: [DONE]\n\n") c.send(std::string_view(&b, 1));
       },
       "日本語の答え", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LlmTestServer server(c.handler);
    RecordingEvents events;
    Cancellation cancel;
    const LlmSettings settings{server.base_url(), "chat-model", "", "sk-test-0123456789", 8192, "English"};
    const StreamLlmResponseInput input{"llm-b", "", "go", "bash", std::nullopt, {}, {}};
    HttpLimits limits;
    limits.silence = 2s;  // only the stalling endpoint is ever silent
    const auto r = stream_chat(input, settings, events, cancel, limits);
    // Checked for the broken answers too: text that came before the break must not be lost.
    EXPECT_EQ(events.content(), c.content);
    const auto names = events.names();
    ASSERT_FALSE(names.empty());
    // One closing event in all, either error or end. The back() checks below add that it comes
    // last.
    EXPECT_EQ(std::ranges::count(names, "llm-response-error") + std::ranges::count(names, "llm-response-end"), 1);
    const Json last_event = events.all().back().second;
    if (!c.kind) {
      // The message is built only when the check fails, so error() is not read on a good result.
      EXPECT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(names.back(), "llm-response-end");
      continue;
    }
    // An ASSERT leaves the whole test, so the cases after a failing one do not run.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(names.back(), "llm-response-error");
    EXPECT_EQ(last_event["message"], r.error());
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    EXPECT_TRUE(r.error().starts_with("The answer of the LLM endpoint http://127.0.0.1:")) << r.error();
    EXPECT_EQ(r.error().find("Could not reach"), std::string::npos);
    const Json& failure = last_event["failure"];
    EXPECT_EQ(failure["kind"], *c.kind);
    if (c.bytes) {
      EXPECT_EQ(failure["bytes"], *c.bytes);
      EXPECT_NE(r.error().find(fmt::format("/chat/completions broke off after {} bytes: ", *c.bytes)), std::string::npos);
    }
    // Holds for the case without an exact count as well: at least the 180 bytes of whole events
    // came before the break.
    EXPECT_GE(failure["bytes"].get<std::uint64_t>(), kBefore.size());
    EXPECT_NE(failure["endpoint"].get<std::string>().find("/chat/completions"), std::string::npos);
  }
}

}  // namespace
}  // namespace bq::assistant
