// One answer takes deltas until its bound, the last one cut before a character it would split, and
// nothing after.
#include "assistant/answer_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bq::assistant {
namespace {

// Each case feeds its deltas in order to one new budget, since what a delta may still take depends
// on those before it.
TEST(AnswerBudget, TakesDeltasUpToTheBoundThenNothing) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::string> deltas;
    std::vector<std::string> taken;  // one per delta
    bool cut;
  };
  // With a limit of 4, "ab" leaves 2 bytes, so "cde" gives "cd". With a limit of 3, one byte is
  // left after "ab", too little for the two-byte character, which is dropped whole. Reaching the
  // bound exactly is no cut; `cut` turns true only once some text is lost.
  const Case cases[] = {
      {"well under", 10, {"ab", "cd"}, {"ab", "cd"}, false},
      {"exactly at the bound is whole", 4, {"ab", "cd"}, {"ab", "cd"}, false},
      {"a delta after the bound is full", 4, {"abcd", "e"}, {"abcd", ""}, true},
      {"one byte past", 4, {"ab", "cde"}, {"ab", "cd"}, true},
      {"nothing after the cut", 4, {"abcdef", "g", ""}, {"abcd", "", ""}, true},
      {"a two-byte character on the bound", 3, {"ab\xc3\xa9"}, {"ab"}, true},
      {"a three-byte character across the bound", 4, {"ab\xe6\x97\xa5"}, {"ab"}, true},
      {"a four-byte character just fitting", 4, {"\xf0\x9f\x8e\x89", "x"}, {"\xf0\x9f\x8e\x89", ""}, true},
      {"a character that cannot fit at all", 1, {"\xe6\x97\xa5"}, {""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerBudget budget(c.limit);
    // Guards the indexing of `taken` below.
    ASSERT_EQ(c.deltas.size(), c.taken.size());
    for (std::size_t i = 0; i < c.deltas.size(); ++i) EXPECT_EQ(budget.take(c.deltas[i]), c.taken[i]) << "delta " << i;
    EXPECT_EQ(budget.cut(), c.cut);
  }
}

}  // namespace
}  // namespace bq::assistant
