// The JSON a model was asked for is found among its words, and a reply made to cost the search the
// square of its length costs a bounded multiple of it instead, ending at once when it is stopped.
#include "assistant/json_in_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "assistant/autocomplete_reply.hpp"
#include "support/thread_cpu.hpp"

namespace bq::assistant {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

using namespace std::chrono_literals;
using test::thread_cpu_time;

const auto never = [] { return false; };

TEST(JsonInText, TheFirstArrayOrObjectThatParsesIsFound) {
  struct Case {
    const char* name;
    std::string text;
    const char* found;  // its dump; nullptr: none
  };
  const Case cases[] = {
      {"bare", R"(["ls"])", R"(["ls"])"},
      {"fenced with words", "Sure:\n```json\n{\"suggestions\":[\"pwd\"]}\n```\nDone.", R"({"suggestions":["pwd"]})"},
      {"a bracket in the prose that never closes", R"(Note [ the list: ["cd"])", R"(["cd"])"},
      {"a closed bracket in the prose that is no JSON", R"(use [x] or {y} then ["cd"])", R"(["cd"])"},
      {"a quote in the prose before it", R"(it's "quoted, then ["a","b"])", R"(["a","b"])"},
      {"brackets inside its strings", R"([") ] [ {", "}"] trailing])", R"([") ] [ {","}"])"},
      {"an inner value when the outer one breaks", R"([1, ["ok"] oops])", R"(["ok"])"},
      {"no JSON at all", "try ls", nullptr},
      {"only broken JSON", R"([1, 2 {"a" ])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = find_json_in_text(c.text, never);
    ASSERT_EQ(found.has_value(), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(found->dump(), c.found);
    }
  }
}

TEST(JsonInText, AHostileReplyCostsABoundedMultipleOfItsLength) {
  // Searched from each bracket to where the text stops being JSON, each of these cost the square of
  // its length: hours for the longest.
  struct Case {
    const char* name;
    std::string text;
    const char* found;
  };
  const Case cases[] = {
      {"three million opening brackets", std::string(3'000'000, '['), nullptr},
      {"nested arrays that never close", repeated("[1,", 1'000'000), nullptr},
      {"nested objects that never close", repeated(R"({"a":)", 600'000), nullptr},
      {"brackets in strings that never close", "[\"" + std::string(3'000'000, '['), nullptr},
      {"long values between brackets", repeated("[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,", 100'000), nullptr},
      {"broken brackets before the list", repeated("[x", 1'000'000) + R"(["ls"])", R"(["ls"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = thread_cpu_time();
    const auto found = find_json_in_text(c.text, never);
    const auto spent = thread_cpu_time() - before;
    ASSERT_EQ(found.has_value(), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(found->dump(), c.found);
    }
    // Linear costs well under a second here; the square of these lengths costs hours.
    EXPECT_LT(spent, 10s);
  }
}

TEST(JsonInText, AStopEndsTheSearchBeforeTheNextTry) {
  const std::string hostile(3'000'000, '[');
  int asked = 0;
  const auto found = find_json_in_text(hostile, [&] { return ++asked > 3; });
  EXPECT_FALSE(found.has_value());
  EXPECT_EQ(asked, 4);  // never asked again once it said yes

  // The suggestions' reader says the request was cancelled, not that the reply held nothing.
  bool stop = false;
  int tries = 0;
  const auto read = read_autocomplete_reply(hostile + R"(["ls"])", [&] {
    if (++tries == 10) stop = true;
    return stop;
  });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), kAutocompleteCancelled);
  EXPECT_LE(tries, 11);
}

}  // namespace
}  // namespace bq::assistant
