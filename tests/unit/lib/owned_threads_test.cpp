#include "lib/owned_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "lib/worker_pool.hpp"
#include "support/eventually.hpp"
#include "support/returns_within.hpp"

namespace bq::lib {
namespace {

using namespace std::chrono_literals;

// A body that waits only for its stop token: stopping the set wakes it, and the stop returns once
// it has ended; from then on nothing new starts.
TEST(OwnedThreads, StopWakesEveryBodyJoinsThemAndRefusesLaterStarts) {
  OwnedThreads threads;
  std::atomic<int> woken = 0;
  std::mutex mutex;
  std::condition_variable_any cv;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start("test", [&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      cv.wait(lock, stop, [] { return false; });
      ++woken;
    }));
  }
  ASSERT_TRUE(test::eventually([&] { return threads.running() == 3; }, 10s));
  EXPECT_TRUE(test::returns_within(20s, [&] { threads.stop_and_join(); }, [] {}));
  EXPECT_EQ(woken.load(), 3);  // joined: every body has ended, not only been asked to
  bool ran = false;
  EXPECT_FALSE(threads.start("test", [&](std::stop_token) { ran = true; }));
  EXPECT_FALSE(ran);
}

// A body that throws ends itself only; ended threads count no more, and the set goes on starting.
TEST(OwnedThreads, AThrowingBodyEndsOnlyItself) {
  OwnedThreads threads;
  ASSERT_TRUE(threads.start("test", [](std::stop_token) { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(threads.wait_idle(10s));
  EXPECT_EQ(threads.running(), 0u);
  std::atomic<bool> ran = false;
  ASSERT_TRUE(threads.start("test", [&](std::stop_token) { ran = true; }));
  ASSERT_TRUE(threads.wait_idle(10s));
  EXPECT_TRUE(ran);
}

// The pool's workers are its own: destroying it runs what is queued and waits for every job, so none
// outlives the pool (and the state its jobs use).
TEST(WorkerPoolOwnership, DestroyedPoolFinishesQueuedJobsBeforeItGoes) {
  std::atomic<int> finished = 0;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 8; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(20ms);
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished.load(), 8);
}

}  // namespace
}  // namespace bq::lib
