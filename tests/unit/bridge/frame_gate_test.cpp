// What one connection makes of its messages: only a hello with the token before ready, then calls
// and acks; refusals end the connection, a page's call that cannot be read is answered when its id
// can be, any other malformed message is dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/frame_gate.hpp"

#include <fmt/format.h>

#include "base/json_parse.hpp"

namespace bq::bridge {
namespace {

// The outcome variant flattened to plain values, so that a row of expected results can be compared
// with EXPECT_EQ. A refusal is split in two by its at_once flag; what the other outcomes carry is
// not looked at here.
enum class Seen { Admitted, Refused, RefusedAtOnce, Dropped, Unreadable, Ack, Call };

// Asks for the alternatives one after another and takes whatever is left for a call. A new
// alternative in the variant needs its own line here, or it would pass as Call.
Seen seen(const FrameGate::Outcome& o) {
  if (std::holds_alternative<FrameGate::Admitted>(o)) return Seen::Admitted;
  if (const auto* r = std::get_if<FrameGate::Refused>(&o)) return r->at_once ? Seen::RefusedAtOnce : Seen::Refused;
  if (std::holds_alternative<FrameGate::Dropped>(o)) return Seen::Dropped;
  if (std::holds_alternative<FrameGate::Unreadable>(o)) return Seen::Unreadable;
  if (std::holds_alternative<Ack>(o)) return Seen::Ack;
  return Seen::Call;
}

// Must stay above kHello, which is built from it: globals in one file are initialised in the order
// they are written. The wrong-token case sends a single "c", so a token that is merely a prefix is
// refused as well.
const std::string kToken(64, 'c');
const std::string kHello = R"({"type":"hello","token":")" + kToken + R"("})";

// The object around the arrays is a level too: nested(127) is 128 levels deep and still a call,
// nested(128) is 129 deep and is refused at once.
std::string nested(std::size_t depth) { return R"({"id":1,"cmd":"x","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

struct Message {
  // False sends the body as a binary message, which is refused before the hello and dropped after
  // it, even when its bytes are a well-formed hello or call.
  bool text;
  std::string body;
};

TEST(FrameGate, EachMessageInTurn) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::vector<Seen> outcomes;  // one per message, in order
  };
  const Case cases[] = {
      {"hello, then a call and an ack", {{true, kHello}, {true, R"({"id":2,"cmd":"get_platform"})"}, {true, R"({"type":"ack","pane":3,"bytes":10})"}},
       {Seen::Admitted, Seen::Call, Seen::Ack}},
      {"a call before the hello", {{true, R"({"id":2,"cmd":"get_platform"})"}}, {Seen::Refused}},
      {"a wrong token", {{true, R"({"type":"hello","token":"c"})"}}, {Seen::Refused}},
      {"a binary hello", {{false, kHello}}, {Seen::Refused}},
      {"a hello past the hello limit", {{true, kHello + std::string(FrameGate::kMaxHelloFrame, ' ')}}, {Seen::Refused}},
      {"deep nesting before the hello", {{true, nested(60000)}}, {Seen::Refused}},
      {"nesting at the limit after the hello", {{true, kHello}, {true, nested(127)}}, {Seen::Admitted, Seen::Call}},
      {"nesting past the limit after the hello", {{true, kHello}, {true, nested(128)}}, {Seen::Admitted, Seen::RefusedAtOnce}},
      {"malformed messages of a page", {{true, kHello}, {true, "not json"}, {false, "\x01\x02"}, {true, R"({"id":"1","cmd":"x"})"}},
       {Seen::Admitted, Seen::Dropped, Seen::Dropped, Seen::Dropped}},
      {"a second hello is no call", {{true, kHello}, {true, kHello}}, {Seen::Admitted, Seen::Dropped}},
      {"calls that cannot be read, then one that can",
       {{true, kHello}, {true, R"({"id":3,"cmd":"x","args":{"p":"\udcff"}})"}, {true, R"({"id":4,"cmd":"\ud800"})"},
        {true, R"({"id":5})"}, {false, R"({"id":6,"cmd":"x"})"}, {true, R"({"id":7,"cmd":"get_platform"})"}},
       {Seen::Admitted, Seen::Unreadable, Seen::Unreadable, Seen::Unreadable, Seen::Dropped, Seen::Call}},
      {"a lone surrogate before the hello is no call", {{true, R"({"id":3,"cmd":"\udcff"})"}}, {Seen::Refused}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh gate for each case, because take() moves it from waiting for the hello to ready and
    // the later outcomes depend on that.
    FrameGate gate(kToken);
    EXPECT_EQ(gate.max_message(), FrameGate::kMaxHelloFrame);
    // Stops the case on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(c.messages.size(), c.outcomes.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(seen(gate.take(c.messages[i].text, c.messages[i].body)), c.outcomes[i]) << "message " << i;
    }
    // The first outcome decides, as no case is admitted later than its first message. What follows
    // does not undo it: even after RefusedAtOnce the gate still says ready and keeps the larger
    // message limit.
    const bool admitted = c.outcomes.front() == Seen::Admitted;
    EXPECT_EQ(gate.ready(), admitted);
    EXPECT_EQ(gate.max_message(), admitted ? FrameGate::kMaxFrame : FrameGate::kMaxHelloFrame);
  }
}

// The page name in the hello is optional: "p-1" comes back as sent, and a hello without one is
// admitted with an empty name.
TEST(FrameGate, TheAdmissionNamesThePageLoad) {
  FrameGate named(kToken);
  auto outcome = named.take(true, R"({"type":"hello","token":")" + kToken + R"(","page":"p-1"})");
  ASSERT_TRUE(std::holds_alternative<FrameGate::Admitted>(outcome));
  EXPECT_EQ(std::get<FrameGate::Admitted>(outcome).page, "p-1");
  FrameGate unnamed(kToken);
  outcome = unnamed.take(true, kHello);
  ASSERT_TRUE(std::holds_alternative<FrameGate::Admitted>(outcome));
  EXPECT_EQ(std::get<FrameGate::Admitted>(outcome).page, "");
}

TEST(FrameGate, ACallKeepsItsIdNameAndArguments) {
  FrameGate gate(kToken);
  ASSERT_TRUE(std::holds_alternative<FrameGate::Admitted>(gate.take(true, kHello)));
  auto outcome = gate.take(true, R"({"id":41,"cmd":"close_pane","args":{"paneId":3}})");
  const auto* call = std::get_if<Call>(&outcome);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 41);
  EXPECT_EQ(call->cmd, "close_pane");
  // Comparing the dumped text covers both the key and the number type: 3 must not come back as "3"
  // or 3.0.
  EXPECT_EQ(call->args.dump(), R"({"paneId":3})");
}

// {"k0":1,...} with `keys` members, and `extra` after them.
std::string keys_object(std::size_t keys, std::string_view extra = "") {
  // The text of extra goes in raw before the closing brace, so it has to bring its own leading
  // comma, as in ,"k7":2 after the last generated key.
  std::string text = "{";
  for (std::size_t i = 0; i < keys; ++i) text += fmt::format("{}\"k{}\":1", i == 0 ? "" : ",", i);
  return text + std::string(extra) + "}";
}

std::string call_with_keys(std::size_t keys, std::string_view extra = "") {
  return R"({"id":34,"cmd":"load_settings","args":)" + keys_object(keys, extra) + "}";
}

// Counts distinct keys of one object. With the bound at 10000, k0 to k9999 pass, and a second k7
// still leaves 10000; k10000 is one too many. The refusal must carry id 34 even when the id stands
// behind the oversized arguments, so finding it cannot end at the object that broke the bound.
TEST(FrameGate, ACallWithTooManyKeysIsAnsweredUnderItsId) {
  struct Case {
    const char* name;
    std::string text;
    bool call;
  };
  const Case cases[] = {
      {"keys at the bound", call_with_keys(base::kMaxJsonMembers), true},
      {"a repeated key adds none", call_with_keys(base::kMaxJsonMembers, R"(,"k7":2)"), true},
      {"one key past the bound", call_with_keys(base::kMaxJsonMembers + 1), false},
      {"a hundred thousand keys", call_with_keys(100'000), false},
      {"the id after the arguments", R"({"cmd":"load_settings","args":)" + keys_object(20'000) + R"(,"id":34})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called without a gate or a hello, so only the reading of a page's message is tested, not the
    // admission before it.
    auto outcome = FrameGate::read_page_message(true, c.text);
    if (c.call) {
      const auto* call = std::get_if<Call>(&outcome);
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->id, 34);
      // Holds for both accepted cases, because the repeated k7 replaces a member instead of adding
      // one.
      EXPECT_EQ(call->args.size(), base::kMaxJsonMembers);
      continue;
    }
    const auto* unreadable = std::get_if<FrameGate::Unreadable>(&outcome);
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->id, 34);
    // The number is written out here, so a change of kMaxJsonMembers has to change this text too.
    EXPECT_EQ(unreadable->why, "malformed call: an object holds more than 10000 members");
  }
}

// Of two paneId members the later one wins, so the call names pane 4 and nothing of 3 remains.
TEST(FrameGate, ARepeatedArgumentKeepsItsLastValue) {
  auto outcome = FrameGate::read_page_message(true, R"({"id":5,"cmd":"close_pane","args":{"paneId":3,"paneId":4}})");
  const auto* call = std::get_if<Call>(&outcome);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args.dump(), R"({"paneId":4})");
}

}  // namespace
}  // namespace bq::bridge
