#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant/sse_reader.hpp"

namespace bq::assistant {
namespace {

struct SseCase {
  std::string_view name;
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> events;  // {event, data}
  bool partial_left = false;
};

const SseCase kCases[] = {
    {"nothing", "", {}},
    {"one event, LF", "data: {\"a\":1}\n\n", {{"", "{\"a\":1}"}}},
    {"one event, CRLF", "data: x\r\n\r\n", {{"", "x"}}},
    {"one event, lone CR", "data: x\r\r", {{"", "x"}}},
    {"CRLF pairs never double the blank line", "data: a\r\n\r\ndata: b\r\n\r\n", {{"", "a"}, {"", "b"}}},
    {"no space after the colon", "data:x\n\n", {{"", "x"}}},
    {"only the first space is dropped", "data:  x \n\n", {{"", " x "}}},
    {"lines join with LF", "data: a\ndata: b\n\n", {{"", "a\nb"}}},
    {"comments and unknown fields are skipped", ": keep-alive\nid: 7\nretry: 10\ndata: x\n\n", {{"", "x"}}},
    {"event name", "event: error\ndata: boom\n\n", {{"error", "boom"}}},
    {"a blank line without data sends nothing", "\n\nevent: ping\n\n", {}},
    {"the event name resets", "event: e\ndata: 1\n\ndata: 2\n\n", {{"e", "1"}, {"", "2"}}},
    {"the done marker", "data: [DONE]\n\n", {{"", "[DONE]"}}},
    {"field without colon", "data\n\n", {{"", ""}}},
    {"multibyte text", "data: {\"c\":\"日本語\"}\n\n", {{"", "{\"c\":\"日本語\"}"}}},
    {"an unfinished event stays", "data: a\n\ndata: b\n", {{"", "a"}}, true},
    {"an unfinished line stays", "data: a\n\ndata: b", {{"", "a"}}, true},
};

std::vector<std::pair<std::string, std::string>> flat(const std::vector<SseEvent>& events) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : events) out.emplace_back(e.event, e.data);
  return out;
}

TEST(SseReader, EveryCaseAtEverySplitPoint) {
  for (const auto& c : kCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      SseReader reader;
      auto head = reader.feed(std::string_view(c.bytes).substr(0, cut));
      ASSERT_TRUE(head.has_value());
      auto tail = reader.feed(std::string_view(c.bytes).substr(cut));
      ASSERT_TRUE(tail.has_value());
      auto all = flat(*head);
      for (auto& e : flat(*tail)) all.push_back(e);
      EXPECT_EQ(all, c.events);
      EXPECT_EQ(reader.has_partial_event(), c.partial_left);
    }
  }
}

TEST(SseReader, EveryCaseByteByByte) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SseReader reader;
    std::vector<std::pair<std::string, std::string>> all;
    for (char b : c.bytes) {
      auto got = reader.feed(std::string_view(&b, 1));
      ASSERT_TRUE(got.has_value());
      for (auto& e : flat(*got)) all.push_back(e);
    }
    EXPECT_EQ(all, c.events);
  }
}

TEST(SseReader, ALineLongerThanTheCapFails) {
  SseReader reader;
  const std::string at_cap(SseReader::kMaxLine, 'x');
  ASSERT_TRUE(reader.feed("data: ").has_value());
  auto r = reader.feed(at_cap);  // "data: " plus the cap is one past it
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("longer than"), std::string::npos);

  SseReader fits;
  EXPECT_TRUE(fits.feed(std::string(SseReader::kMaxLine, 'x') + "\n").has_value());
}

TEST(SseReader, ManyDataLinesAreCappedAsOneEvent) {
  SseReader reader;
  const std::string line = "data: " + std::string(SseReader::kMaxLine - 10, 'y') + "\n";
  std::expected<std::vector<SseEvent>, std::string> r;
  for (std::size_t i = 0; i < SseReader::kMaxEvent / line.size() + 2; ++i) {
    r = reader.feed(line);
    if (!r) break;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("event"), std::string::npos);
}

struct EndCase {
  std::string_view name;
  std::string bytes;
  std::optional<std::pair<std::string, std::string>> last;  // what finish() hands over
};

const EndCase kEnds[] = {
    {"nothing pending", "data: a\n\n", std::nullopt},
    {"an event without its blank line", "data: a\n\ndata: b\n", std::pair{std::string(), std::string("b")}},
    {"an unfinished line", "data: a\n\nevent: e\ndata: b", std::pair{std::string("e"), std::string("b")}},
    {"two lines of data", "data: b\ndata: c", std::pair{std::string(), std::string("b\nc")}},
    {"after a lone CR", "data: b\r", std::pair{std::string(), std::string("b")}},
    {"a comment", "data: a\n\n: keep", std::nullopt},
    {"a field without data", "event: e\n", std::nullopt},
};

TEST(SseReader, TheEndHandsOverThePendingEventAtEverySplitPoint) {
  for (const auto& c : kEnds) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      SseReader reader;
      ASSERT_TRUE(reader.feed(std::string_view(c.bytes).substr(0, cut)).has_value());
      ASSERT_TRUE(reader.feed(std::string_view(c.bytes).substr(cut)).has_value());
      auto last = reader.finish();
      ASSERT_TRUE(last.has_value());
      ASSERT_EQ(last->has_value(), c.last.has_value());
      if (c.last) {
        EXPECT_EQ(std::pair((*last)->event, (*last)->data), *c.last);
      }
      EXPECT_FALSE(reader.has_partial_event());
      auto again = reader.finish();
      ASSERT_TRUE(again.has_value());
      EXPECT_FALSE(again->has_value());
    }
  }
}

}  // namespace
}  // namespace bq::assistant
