/*
 * Checks the readers of what a chat endpoint sends: single stream events, bodies of failed
 * requests, the model list and a complete answer that was not streamed. The stream reader tells
 * text, end and reported error apart, and fails only when an event is not a JSON object or the end
 * mark.
 */
#include <gtest/gtest.h>

#include "assistant/chat_chunk.hpp"

namespace bq::assistant {
namespace {

// For a row with `ok` false, `kind` is only a filler and is not compared.
struct ChunkCase {
  std::string_view name;
  std::string_view data;
  bool ok;
  ChatChunk::Kind kind;
  std::string_view text;  // the delta, or a part of the error
};

// Events without text, such as a role, null content or a usage count, are empty deltas rather than
// errors. Half a character passes unchanged, so that the next delta can complete it; in an error
// message a bad byte becomes U+FFFD instead. The literal "a\xFF" "b" is split because b would
// otherwise count as another hex digit of the escape.
const ChunkCase kChunks[] = {
    {"done", "[DONE]", true, ChatChunk::Kind::Done, ""},
    {"content", R"({"choices":[{"delta":{"content":"Hel"}}]})", true, ChatChunk::Kind::Delta, "Hel"},
    {"role only", R"({"choices":[{"delta":{"role":"assistant"}}]})", true, ChatChunk::Kind::Delta, ""},
    {"null content", R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}]})", true, ChatChunk::Kind::Delta, ""},
    {"usage only", R"({"choices":[],"usage":{"total_tokens":3}})", true, ChatChunk::Kind::Delta, ""},
    {"error object", R"({"error":{"message":"model overloaded"}})", true, ChatChunk::Kind::Error, "model overloaded"},
    {"error text", R"({"error":"quota"})", true, ChatChunk::Kind::Error, "quota"},
    {"error without words", R"({"error":{}})", true, ChatChunk::Kind::Error, "the endpoint reported an error"},
    {"error on two lines", R"({"error":"first\nsecond"})", true, ChatChunk::Kind::Error, "first"},
    // What the JSON reader alone refuses is kept: the bytes as sent, a lone surrogate as U+FFFD.
    {"a byte that is not UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"a\xFF" "b\"}}]}", true, ChatChunk::Kind::Delta, "a\xFF" "b"},
    {"half a character", "{\"choices\":[{\"delta\":{\"content\":\"x\xE6\x97\"}}]}", true, ChatChunk::Kind::Delta, "x\xE6\x97"},
    {"a lone escaped surrogate", R"({"choices":[{"delta":{"content":"a\ud800b"}}]})", true, ChatChunk::Kind::Delta, "a\uFFFDb"},
    {"an escaped pair", R"({"choices":[{"delta":{"content":"\ud83d\ude00"}}]})", true, ChatChunk::Kind::Delta, "\U0001F600"},
    {"an error message not UTF-8", "{\"error\":\"bad\xFF\"}", true, ChatChunk::Kind::Error, "bad\uFFFD"},
    {"not JSON", "{oops", false, ChatChunk::Kind::Delta, "not JSON: {oops"},
    {"a JSON array", "[1]", false, ChatChunk::Kind::Delta, "not JSON"},
};

TEST(ChatChunk, Table) {
  for (const auto& c : kChunks) {
    SCOPED_TRACE(c.name);
    auto r = read_chat_chunk(c.data);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error());
    if (c.ok) {
      EXPECT_EQ(r->kind, c.kind);
      // The row holds only the start of the message, so just that much is compared. The search for
      // a line end proves that "second" was cut off.
      if (c.kind == ChatChunk::Kind::Error) {
        EXPECT_EQ(r->text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(r->text.find('\n'), std::string::npos);
      } else {
        EXPECT_EQ(r->text, c.text);
      }
    } else {
      EXPECT_NE(r.error().find(c.text), std::string::npos) << r.error();
    }
  }
}

// The message is looked for inside `error`, then at the top level; a body that is not JSON gives
// its first line. An empty body gives an empty text, and 5000 bytes shrink to 310 at most.
TEST(ChatChunk, ErrorBodies) {
  EXPECT_EQ(error_body_text(R"({"error":{"message":"Invalid API key","type":"auth"}})"), "Invalid API key");
  EXPECT_EQ(error_body_text(R"({"message":"not found"})"), "not found");
  EXPECT_EQ(error_body_text("Bad Gateway\n<html>"), "Bad Gateway");
  EXPECT_EQ(error_body_text(""), "");
  EXPECT_LE(error_body_text(std::string(5000, 'x')).size(), 310u);
}

TEST(ChatChunk, ModelIds) {
  // Entries without an id are skipped and the endpoint's order is kept, so "b" stays before "a". A
  // reply without `data` is an error, not an empty list.
  auto ids = read_model_ids(R"({"object":"list","data":[{"id":"b"},{"id":"a"},{"x":1},"junk"]})");
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(read_model_ids(R"({"models":[]})").has_value());
  EXPECT_FALSE(read_model_ids("<html>").has_value());
}

TEST(ChatChunk, CompletionText) {
  // The content comes back as plain text: "[1]" is not parsed here, although it looks like JSON.
  auto t = read_completion_text(R"({"choices":[{"message":{"role":"assistant","content":"[1]"}}]})");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, "[1]");
  EXPECT_FALSE(read_completion_text(R"({"choices":[]})").has_value());
  // The endpoint's own message becomes the error.
  auto e = read_completion_text(R"({"error":{"message":"no such model"}})");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "no such model");
}

}  // namespace
}  // namespace bq::assistant
