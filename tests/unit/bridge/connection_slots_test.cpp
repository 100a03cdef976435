#include "bridge/connection_slots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <set>
#include <vector>

namespace bq::bridge {
namespace {

using Stage = ConnectionSlots::Stage;
using Slot = ConnectionSlots::Slot;

// Connections numbered in the order they came; `closed` collects the ones that were told to end.
struct Connections {
  explicit Connections(ConnectionLimits limits = {.http = 3, .hello = 2, .pages = 2})
      : slots(ConnectionSlots::make(limits)) {}
  std::shared_ptr<ConnectionSlots> slots;
  std::vector<std::unique_ptr<Slot>> held;
  std::vector<int> closed;

  int connect() {
    const int n = static_cast<int>(held.size());
    held.push_back(slots->admit([this, n] { closed.push_back(n); }));
    return n;
  }
  void upgrade(int n) {
    held[n]->upgraded([this, n] { closed.push_back(n); });
  }
  int page() {
    const int n = connect();
    upgrade(n);
    EXPECT_TRUE(held[n]->admitted());
    return n;
  }
};

TEST(ConnectionSlots, ANewcomerPushesOutTheConnectionThatAskedForNothingLongest) {
  struct Case {
    std::vector<int> asked;  // in this order, after all three came
    int pushed_out;
  };
  for (const auto& c : {Case{{}, 0}, Case{{0}, 1}, Case{{0, 1}, 2}, Case{{1}, 0}, Case{{2, 1, 0}, 2},
                        Case{{0, 0, 1}, 2}, Case{{0, 1, 2}, 0}}) {
    Connections all;
    for (int i = 0; i < 3; ++i) all.connect();
    for (const int a : c.asked) all.held[a]->asked();
    EXPECT_TRUE(all.closed.empty());
    all.connect();
    EXPECT_EQ(all.closed, std::vector<int>{c.pushed_out}) << "asked: " << ::testing::PrintToString(c.asked);
    EXPECT_EQ(all.slots->count(Stage::http), 3u);
  }
  // Once upgraded, asking counts for nothing: it is no longer among them.
  Connections all;
  all.upgrade(all.connect());
  all.held[0]->asked();
  EXPECT_EQ(all.slots->count(Stage::http), 0u);
  EXPECT_EQ(all.slots->count(Stage::hello), 1u);
}

TEST(ConnectionSlots, StrangersPushOutOnlyEachOtherAndNeverAPage) {
  Connections all;
  const int first = all.page(), second = all.page();
  // Bare connections only push out bare ones, upgraded ones only upgraded ones.
  const int waiting = all.connect();
  all.upgrade(waiting);
  for (int i = 0; i < 20; ++i) all.connect();
  EXPECT_EQ(std::count(all.closed.begin(), all.closed.end(), waiting), 0);
  for (int i = 0; i < 20; ++i) all.upgrade(all.connect());
  EXPECT_EQ(all.slots->count(Stage::http), 2u) << "the first upgrade made room, the next ones took theirs along";
  EXPECT_EQ(all.slots->count(Stage::hello), 2u);
  EXPECT_EQ(all.slots->count(Stage::page), 2u);
  EXPECT_EQ(std::set<int>(all.closed.begin(), all.closed.end()).size(), all.closed.size()) << "each told once";
  for (const int page : {first, second}) EXPECT_EQ(std::count(all.closed.begin(), all.closed.end(), page), 0);
  EXPECT_EQ(std::count(all.closed.begin(), all.closed.end(), waiting), 1) << "the oldest of the upgraded ones";

  // Past the page limit a newcomer with the token is refused and gives its place back.
  const int third = all.connect();
  all.upgrade(third);
  const auto hello_before = all.slots->count(Stage::hello);
  EXPECT_FALSE(all.held[third]->admitted());
  EXPECT_EQ(all.slots->count(Stage::page), 2u);
  EXPECT_EQ(all.slots->count(Stage::hello), hello_before - 1);
  // Once a page has gone another one gets in.
  all.held[first].reset();
  const int fourth = all.connect();
  all.upgrade(fourth);
  EXPECT_TRUE(all.held[fourth]->admitted());
}

TEST(ConnectionSlots, AConnectionPushedOutOnItsWayEndsWhateverItHasBecome) {
  Connections all;
  const int late = all.connect();
  for (int i = 0; i < 3; ++i) all.connect();
  ASSERT_EQ(all.closed, std::vector<int>{late});
  all.closed.clear();
  // Its upgrade was already read when it was told to end: the WebSocket it became is ended too.
  all.upgrade(late);
  EXPECT_EQ(all.closed, std::vector<int>{late});
  EXPECT_FALSE(all.held[late]->admitted());
  EXPECT_EQ(all.slots->count(Stage::hello), 0u);
  EXPECT_EQ(all.slots->count(Stage::page), 0u);
}

TEST(ConnectionSlots, PlacesAreGivenBackWhenConnectionsEndEvenAfterTheListener) {
  Connections all;
  all.page();
  all.upgrade(all.connect());
  all.connect();
  all.slots.reset();  // the listener went first; its connections' places still work
  all.held[2]->asked();
  std::vector<std::unique_ptr<Slot>> left = std::move(all.held);
  left.clear();
  EXPECT_TRUE(all.closed.empty());

  Connections again;
  for (int i = 0; i < 3; ++i) again.connect();
  again.held.clear();
  for (int i = 0; i < 3; ++i) again.connect();
  EXPECT_TRUE(again.closed.empty()) << "room was given back";
  EXPECT_EQ(again.slots->count(Stage::http), 3u);
}

// A mixed flood pushes out of both lists in turn: at most a line a second for each list, and the
// counts in the lines add up to every connection that was pushed out.
TEST(ConnectionSlots, AMixedFloodIsLoggedOnceASecondPerListWithItsCount) {
  const auto started = std::chrono::steady_clock::now();
  std::size_t pushed_out = 0;
  testing::internal::CaptureStderr();
  {
    Connections all;
    for (int i = 0; i < 2000; ++i) {
      all.connect();
      all.upgrade(all.connect());
    }
    pushed_out = all.closed.size();
  }  // what is still counted is written when the slots go
  const std::string log = testing::internal::GetCapturedStderr();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  const std::regex line(R"(\[bridge\] too many connections[^\n(]*(?:\((\d+) times since the last such line\))?\n)");
  std::size_t lines = 0, counted = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it, ++lines) {
    counted += (*it)[1].matched ? std::stoul((*it)[1].str()) : 1;
  }
  EXPECT_GT(pushed_out, 2000u) << "both lists pushed out";
  EXPECT_EQ(counted, pushed_out) << log;
  EXPECT_LE(lines, 2 * (static_cast<std::size_t>(seconds) + 2)) << log;
}

}  // namespace
}  // namespace bq::bridge
