/*
 * Exercises the background settings writer against a disk that can be held or made to fail. The
 * tests steer it through the before_rename hook of the atomic write, queue saves with callbacks,
 * and wait with wait_idle or the writer's destructor. They then compare the callbacks' results
 * with the font size in the file, which serves as the mark of which save won. SlowDisk's state is
 * static and shared, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "json/api.hpp"
#include "platform/atomic_file.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_writer.hpp"
#include "support/test_env.hpp"

namespace bq::settings {
namespace {

using namespace std::chrono_literals;

// A disk slower than the saves: the first write waits before its rename until the test lets it go.
struct SlowDisk {
  static inline std::mutex mutex;
  static inline std::condition_variable cv;
  static inline bool entered = false, released = false;
  static inline std::atomic<int> writes{0};
  static bool hold_first(const std::filesystem::path&) {
    std::unique_lock lock(mutex);
    // The count is taken under the mutex, so exactly one call after a reset sees 0 and waits;
    // later writes pass straight through.
    if (writes++ == 0) {
      entered = true;
      cv.notify_all();
      // Waiting gives up the mutex, which lets the test read entered and set released. The
      // predicate covers a release that comes before the wait and any spurious wake-up.
      cv.wait(lock, [] { return released; });
    }
    // True lets the rename go ahead, so a held write is late but succeeds.
    return true;
  }
  static void reset() {
    std::lock_guard lock(mutex);
    entered = released = false;
    writes = 0;
  }
};

// Stops every write just before its rename, so the new text does not replace the file.
bool fail_rename(const std::filesystem::path&) { return false; }

class Writer : public ::testing::Test {
protected:
  void SetUp() override { SlowDisk::reset(); }
  std::filesystem::path file() const { return config_.path() / "brisquel" / "settings.json"; }
  int stored_font_size() const {
    auto parsed = json::from_text<AppSettings>(platform::read_file(file()).value_or(""));
    // A missing or unparsable file gives -1, which no test uses as a size, so it cannot be taken
    // for a stored value.
    return parsed ? parsed->font_size : -1;
  }
  static AppSettings with_font_size(int size) {
    auto s = default_app_settings();
    s.font_size = static_cast<decltype(s.font_size)>(size);
    return s;
  }

  test::TempDir config_;
  test::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
  test::ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", ""};
  std::shared_ptr<SettingsState> state_ = std::make_shared<SettingsState>();
};

TEST_F(Writer, SavesFasterThanTheDiskAreFoldedTheNewestWinsAndEveryOneIsAnswered) {
  platform::AtomicWriteOptions slow;
  // The hook takes no context argument, which is why SlowDisk keeps its state in static members.
  slow.before_rename = &SlowDisk::hold_first;
  SettingsWriter writer(state_, slow);
  std::mutex mutex;
  std::vector<std::pair<int, int>> answers;  // (the save's font size, the file's when it was answered)
  const auto save = [&](int size) {
    writer.write(with_font_size(size), [&, size](std::expected<void, std::string> r) {
      EXPECT_TRUE(r.has_value()) << r.error();
      std::lock_guard lock(mutex);
      // The file is read inside the callback, so the pair records what was on disk at the moment
      // the save was answered.
      answers.emplace_back(size, stored_font_size());
    });
  };
  save(10);
  {
    std::unique_lock lock(SlowDisk::mutex);
    // Waiting until the first write is inside its rename hook makes the rest certain to queue
    // behind it. Without this, 10 could be folded with later saves and the write count would vary.
    ASSERT_TRUE(SlowDisk::cv.wait_for(lock, 30s, [] { return SlowDisk::entered; }));
  }
  for (int size = 11; size < 30; ++size) save(size);
  // A zero timeout just asks for the state: the first write is still held, so the writer cannot be
  // idle.
  EXPECT_FALSE(writer.wait_idle(0ms));
  {
    std::lock_guard lock(SlowDisk::mutex);
    SlowDisk::released = true;
  }
  SlowDisk::cv.notify_all();
  ASSERT_TRUE(writer.wait_idle(30s));

  EXPECT_EQ(stored_font_size(), 29);
  EXPECT_EQ(SlowDisk::writes.load(), 2);  // the first, then the newest of the nineteen behind it
  std::lock_guard lock(mutex);
  ASSERT_EQ(answers.size(), 20u);
  EXPECT_EQ(answers[0], (std::pair{10, 10}));
  // Saves 11 to 29 were answered with 29 already in the file: a folded save is answered after the
  // newer record that replaced it is written, not when it is dropped.
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].second, 29) << "save " << answers[i].first;
}

TEST_F(Writer, AFailedWriteIsReportedToEverySaveItAnswersAndTheOldFileStays) {
  // This store goes without the failing hook and gives the file the 12 that must survive.
  ASSERT_TRUE(store_settings(*state_, with_font_size(12)).has_value());
  platform::AtomicWriteOptions crash;
  crash.before_rename = &fail_rename;
  SettingsWriter writer(state_, crash);
  std::atomic<int> failed{0};
  for (int size = 20; size < 25; ++size) {
    writer.write(with_font_size(size), [&](std::expected<void, std::string> r) { failed += r.has_value() ? 0 : 1; });
  }
  ASSERT_TRUE(writer.wait_idle(30s));
  // All five callbacks report failure, however many actual writes the five saves were folded into.
  EXPECT_EQ(failed.load(), 5);
  EXPECT_EQ(stored_font_size(), 12);
}

TEST_F(Writer, ARecordStillQueuedIsWrittenBeforeTheWriterEnds) {
  // Declared outside the inner scope so that it outlives the writer, whose destructor may be what
  // runs the callback.
  bool answered = false;
  {
    SettingsWriter writer(state_);
    // No wait_idle follows: closing the scope at once leaves it to the destructor to finish the
    // write and answer it.
    writer.write(with_font_size(17), [&](std::expected<void, std::string> r) { answered = r.has_value(); });
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(stored_font_size(), 17);
}

}  // namespace
}  // namespace bq::settings
