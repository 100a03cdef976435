#include "bridge/output_credit.hpp"

#include <gtest/gtest.h>

namespace bq::bridge {
namespace {

constexpr std::size_t kMiB = 1 << 20;

TEST(OutputCredit, HoldsAPaneAboveTheHighMarkUntilBelowTheLowMark) {
  constexpr auto kHigh = static_cast<std::size_t>(OutputCredit::kHighMark);
  constexpr auto kLow = static_cast<std::size_t>(OutputCredit::kLowMark);
  static_assert(kLow < kHigh);
  OutputCredit c;
  c.acked(3, 0);  // the page reports what it processes
  c.sent(3, kHigh);
  EXPECT_FALSE(c.held(3)) << "exactly at the high mark is still room";
  c.sent(3, 1);
  EXPECT_TRUE(c.held(3));
  EXPECT_FALSE(c.held(4)) << "other panes go on";
  // Caught up to between the marks: still held, so a reader starts again only with room for a burst.
  EXPECT_FALSE(c.acked(3, kHigh - kLow));
  EXPECT_TRUE(c.held(3));
  c.sent(3, 100);  // a batch that was on its way when the pane was held
  EXPECT_FALSE(c.acked(3, 101)) << "at the low mark it is still held";
  EXPECT_EQ(c.outstanding(3), OutputCredit::kLowMark);
  EXPECT_TRUE(c.acked(3, 1)) << "below the low mark lets it go";
  EXPECT_FALSE(c.held(3));
  EXPECT_FALSE(c.acked(3, 1)) << "let go only once";
}

TEST(OutputCredit, APageThatNeverReportsHoldsNothing) {
  OutputCredit c;
  c.sent(1, 64 * kMiB);
  EXPECT_FALSE(c.held(1));
  // Its first report counts against everything sent so far.
  c.acked(1, 1 * kMiB);
  EXPECT_TRUE(c.held(1));
  EXPECT_TRUE(c.acked(1, 63 * kMiB));
  EXPECT_FALSE(c.held(1));
}

TEST(OutputCredit, ReportsBeyondWhatWasSentCountAsNothingOutstanding) {
  OutputCredit c;
  c.sent(0, 10);
  c.acked(0, 1000);  // late reports for output of a pane that was closed and opened again
  EXPECT_EQ(c.outstanding(0), 0);
  c.acked(0, UINT64_MAX);
  EXPECT_EQ(c.outstanding(0), 0);
  c.sent(0, static_cast<std::size_t>(OutputCredit::kHighMark) + 1);
  EXPECT_TRUE(c.held(0)) << "the count starts afresh, not below zero";
}

}  // namespace
}  // namespace bq::bridge
