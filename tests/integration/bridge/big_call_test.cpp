// One page's call of megabytes (a hundred thousand keys, a million, tens of megabytes of escaped
// text) is answered under its id, and meanwhile every other connection, old or new, is answered
// within seconds: the parse costs time in proportion to the text, and it does not run where the
// other connections are served.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBigId = 9'000'034;  // far from the ids the client draws itself

std::string keys_call(std::size_t keys) {
  std::string text = fmt::format(R"({{"id":{},"cmd":"load_settings","args":{{)", kBigId);
  text.reserve(keys * 12);
  for (std::size_t i = 0; i < keys; ++i) text += fmt::format("{}\"k{}\":1", i == 0 ? "" : ",", i);
  return text + "}}";
}

std::string escaped_text_call(std::size_t megabytes) {
  std::string text = fmt::format(R"({{"id":{},"cmd":"get_platform","args":{{"pad":")", kBigId);
  const std::size_t escapes = (megabytes << 20) / 6;
  text.reserve(escapes * 6 + 64);
  for (std::size_t i = 0; i < escapes; ++i) text += "\\u00e9";
  return text + "\"}}";
}

TEST(BigCall, OtherConnectionsAreAnsweredWhileItIsReadAndItGetsItsOwnAnswer) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string answer;  // a part of the error text, or the result when ok
  };
  const Case cases[] = {
      {"a hundred thousand keys", keys_call(100'000), false, "an object holds more than 10000 members"},
      {"a million keys", keys_call(1'000'000), false, "an object holds more than 10000 members"},
      {"keys at the bound", keys_call(10'000), true, ""},
      {"forty megabytes of escaped text", escaped_text_call(40), true, "linux"},
  };
  ServedApp app;
  BridgeClient other(app.port(), app.token());
  ASSERT_TRUE(other.ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeClient big(app.port(), app.token());
    ASSERT_TRUE(big.ready());
    std::thread sender([&] { big.send_text(c.text); });
    // Until the big call is answered (and at least once), the connection opened before it and a
    // fresh one each time are answered; under the load of a parallel test run seconds are plenty,
    // a parse that holds the other connections is not.
    do {
      auto old_one = other.call("get_platform", Json::object(), 10s);
      ASSERT_TRUE(old_one && old_one->ok) << "the connection opened before went unanswered";
      BridgeClient fresh(app.port(), app.token());
      ASSERT_TRUE(fresh.ready()) << "a new connection was not let in";
      auto new_one = fresh.call("get_platform", Json::object(), 10s);
      ASSERT_TRUE(new_one && new_one->ok) << "a new connection went unanswered";
    } while (!big.wait_reply(kBigId, 50ms));
    sender.join();
    const auto reply = big.wait_reply(kBigId, 0ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok) << reply->value.dump().substr(0, 200);
    if (c.ok && !c.answer.empty()) EXPECT_EQ(reply->value, c.answer);
    if (!c.ok) EXPECT_NE(reply->value.get<std::string>().find(c.answer), std::string::npos) << reply->value;
    // The connection stays: its next call is answered as usual.
    auto after = big.call("get_platform");
    ASSERT_TRUE(after && after->ok);
  }
}

}  // namespace
}  // namespace bq::test
