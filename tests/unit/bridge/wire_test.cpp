/*
 * Pins the text and binary messages exchanged with the page, and the token that its hello carries.
 * Calls, hellos and acks are parsed from JSON, and malformed ones must give no value; replies,
 * events and terminal output are compared with their exact wire form. A bad page id is milder than
 * a bad hello: it reads as an empty string.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bridge/token.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {
namespace {

TEST(Wire, ParseCall) {
  struct Case { const char* text; bool ok; const char* cmd; };
  // args may be absent, but id must be a whole number and cmd a string, so "1", 1.5 and 7 in those
  // places each reject the call.
  const Case cases[] = {
      {R"({"id":1,"cmd":"get_platform","args":{}})", true, "get_platform"},
      {R"({"id":2,"cmd":"get_platform"})", true, "get_platform"},
      {R"({"id":"1","cmd":"x"})", false, ""},
      {R"({"id":1.5,"cmd":"x"})", false, ""},
      {R"({"id":1,"cmd":7})", false, ""},
      {R"([1,"x"])", false, ""},
      {R"(not json)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto call = parse_call(c.text);
    // Must be an ASSERT: with EXPECT, a wrongly rejected call would be dereferenced below.
    ASSERT_EQ(call.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(call->cmd, c.cmd);
    }
  }
}

TEST(Wire, HelloAndReplies) {
  EXPECT_EQ(parse_hello(R"({"type":"hello","token":"ab"})"), "ab");
  EXPECT_FALSE(parse_hello(R"({"type":"hi","token":"ab"})"));
  EXPECT_FALSE(parse_hello(R"({"type":"hello","token":5})"));
  EXPECT_EQ(reply_text(3, Reply{true, "linux"}), R"({"id":3,"ok":"linux"})");
  EXPECT_EQ(reply_text(4, Reply{false, "bad"}), R"({"id":4,"err":"bad"})");
  EXPECT_EQ(event_text("pane-status", Json{{"pane_id", 1}}), R"({"event":"pane-status","payload":{"pane_id":1}})");
}

TEST(Wire, TheHellosPageLoad) {
  struct Case {
    const char* text;
    const char* page;
  };
  const std::string long_id(65, 'a');
  const std::string longest(64, 'a');
  // Letters, digits, - and _ pass; a blank, a path or an accented letter gives the same empty
  // result as no page at all.
  const std::vector<Case> cases = {
      {R"({"type":"hello","token":"ab","page":"3f9c-A_0"})", "3f9c-A_0"},
      {R"({"type":"hello","token":"ab"})", ""},
      {R"({"type":"hello","token":"ab","page":""})", ""},
      {R"({"type":"hello","token":"ab","page":7})", ""},
      {R"({"type":"hello","token":"ab","page":"a b"})", ""},
      {R"({"type":"hello","token":"ab","page":"../x"})", ""},
      {R"({"type":"hello","token":"ab","page":"été"})", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hello_page(c.text), c.page);
  }
  // The limit is inclusive: 64 characters are kept, and 65 give an empty id instead of a shortened
  // one.
  EXPECT_EQ(parse_hello_page(R"({"type":"hello","token":"ab","page":")" + longest + R"("})"), longest);
  EXPECT_EQ(parse_hello_page(R"({"type":"hello","token":"ab","page":")" + long_id + R"("})"), "");
}

TEST(Wire, PtyOutputFrame) {
  const std::byte data[] = {std::byte{0}, std::byte{0xff}, std::byte{'a'}};
  const auto f = pty_output_frame(200, true, false, data);
  // Three header bytes (frame kind, pane, flags) and then the three data bytes unchanged, so
  // data[1] lands at f[4].
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(static_cast<unsigned char>(f[0]), kPtyOutputFrame);
  EXPECT_EQ(static_cast<unsigned char>(f[1]), 200);
  EXPECT_EQ(static_cast<unsigned char>(f[2]), 1);
  EXPECT_EQ(static_cast<unsigned char>(f[4]), 0xff);
  // The two bools are separate bits of the flags byte: the first is 1, the second 2.
  EXPECT_EQ(static_cast<unsigned char>(pty_output_frame(0, false, true, {})[2]), 2);
}

TEST(Wire, AckFromThePage) {
  const auto ack = parse_ack(R"({"type":"ack","pane":7,"bytes":65536})");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->pane, 7);
  EXPECT_EQ(ack->bytes, 65536u);
  // A pane must fit the single byte it has in the output frame, hence 256 and -1 fail.
  for (const char* bad : {R"({"type":"ack","pane":256,"bytes":1})", R"({"type":"ack","pane":-1,"bytes":1})",
                          R"({"type":"ack","pane":1,"bytes":-5})", R"({"type":"ack","pane":1})",
                          R"({"type":"hello","pane":1,"bytes":1})", R"({"id":1,"cmd":"x"})", "[]", "ack"}) {
    EXPECT_FALSE(parse_ack(bad)) << bad;
  }
}

TEST(Token, FreshAndComparedWhole) {
  const auto a = make_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, make_token());
  EXPECT_TRUE(token_equals(a, a));
  EXPECT_FALSE(token_equals(a, a.substr(0, 63)));
  EXPECT_FALSE(token_equals(a, ""));
  // Two empty tokens must differ, or a token that was not set would match a hello without one.
  EXPECT_FALSE(token_equals("", ""));
}

}  // namespace
}  // namespace bq::bridge
