// A flag argument: off when absent or null, what was sent when a boolean, and refused otherwise.
#include <gtest/gtest.h>

#include "lib/arg_reader.hpp"

namespace bq::lib {
namespace {

// Runs payloads through read_args against a one-argument spec built by hand, so the outcome
// depends on the BoolOrNull rule and not on the registered command table.
TEST(FlagArgs, AbsentOrNullIsOffAndOnlyABooleanIsTaken) {
  const CommandSpec spec{"send_back", Mode::Async, {{"force", ArgType::BoolOrNull}}, {}, {}};
  const std::pair<const char*, bool> taken[] = {{"{}", false}, {R"({"force":null})", false}, {R"({"force":false})", false}, {R"({"force":true})", true}};
  for (const auto& [payload, want] : taken) {
    SCOPED_TRACE(payload);
    const auto args = read_args(spec, Json::parse(payload));
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(args->flag("force"), want);
  }
  for (const char* payload : {R"({"force":"true"})", R"({"force":1})", R"({"force":[true]})"}) {
    SCOPED_TRACE(payload);
    const auto refused = read_args(spec, Json::parse(payload));
    ASSERT_FALSE(refused.has_value());
    // Only the two ends of the message are compared, because the part between them may differ with
    // the payload; the string "true" and the number 1 must fail too, not be converted.
    EXPECT_TRUE(refused.error().starts_with("invalid args `force` for command `send_back`: invalid type: ")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with(", expected a boolean")) << refused.error();
  }
}

}  // namespace
}  // namespace bq::lib
