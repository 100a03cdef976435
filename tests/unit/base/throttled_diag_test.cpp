// A line for something a flood repeats thousands of times a second: at most one per interval, each
// with how often it happened since the last, and nothing counted is lost (a flush, or the end).
#include "base/throttled_diag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bq::base {
namespace {

using namespace std::chrono_literals;
using Clock = ThrottledDiag::Clock;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ThrottledDiag, WritesAtMostOneLinePerIntervalWithTheCount) {
  struct Step {
    std::chrono::milliseconds at;
    bool flush = false;                // a flush instead of one more occurrence
    std::optional<bool> still_pending = std::nullopt;  // what the flush answers
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // after the object is gone
  };
  const std::string closed = "[test] closed one";
  const Case cases[] = {
      {"one occurrence is written at once", {{0ms}}, {closed}},
      {"a burst is one line, then one with the rest at the end", {{0ms}, {1ms}, {2ms}, {999ms}},
       {closed, closed + " (3 times since the last such line)"}},
      {"the first after an interval is written with those before it", {{0ms}, {10ms}, {20ms}, {1000ms}},
       {closed, closed + " (3 times since the last such line)"}},
      {"a flush before the interval holds them back",
       {{0ms}, {500ms}, {600ms, true, true}, {1100ms, true, false}, {1200ms, true, false}},
       {closed, closed}},
      {"quiet spells write nothing more", {{0ms}, {5000ms, true, false}, {9000ms}}, {closed, closed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    {
      ThrottledDiag line("test", "closed one");
      const auto start = Clock::now();
      for (const auto& step : c.steps) {
        if (!step.flush) {
          line.note(start + step.at);
          continue;
        }
        const bool pending = line.flush(start + step.at);
        if (step.still_pending) {
          EXPECT_EQ(pending, *step.still_pending) << "flush at " << step.at.count() << " ms";
        }
      }
    }
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()), c.lines);
  }
}

}  // namespace
}  // namespace bq::base
