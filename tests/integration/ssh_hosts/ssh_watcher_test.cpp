// The ~/.ssh watcher against real inotify: outside writes of any "config" are announced once per
// burst, the program's own edits and other files never.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/ssh_watcher.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SshWatcherTest : public ::testing::Test {
protected:
  SshWatcherTest() {
    watcher_.start(ssh_, [this] {
      std::unique_lock lock(mutex_);
      ++announced_;
      changed_.notify_all();
      // A held announcement keeps the watcher's thread from reading, so the kernel queue fills.
      changed_.wait(lock, [&] { return !hold_; });
    });
  }

  void write(const fs::path& relative_to_ssh, std::string_view text) { scratch_.write(relative_to_ssh, text); }
  // Waits until `count` announcements arrived (up to `limit`), then returns how many there are.
  int wait_for(int count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return announced_ >= count; });
    return announced_;
  }
  // Counts what the earlier writes announced: once they are a batch of their own (the watcher
  // gathers until 500 ms of quiet), an outside config write is judged after them, so its own
  // announcement marks the point where every earlier one has arrived.
  int settle_and_count() {
    std::this_thread::sleep_for(900ms);  // keeps the marker out of the earlier writes' batch
    const int before = [&] { const std::lock_guard lock(mutex_); return announced_; }();
    write("config", "Host marker\n");
    return wait_for(before + 1) - 1;
  }

  test::ScratchSshHome scratch_;
  const fs::path& home_ = scratch_.home();
  const fs::path& ssh_ = scratch_.ssh();
  std::mutex mutex_;
  std::condition_variable changed_;
  int announced_ = 0;
  bool hold_ = false;
  SshWatcher watcher_;  // last: it stops first, before what its announcements use
};

TEST_F(SshWatcherTest, OutsideWriteOfTheRootConfigIsAnnouncedOnce) {
  write("config", "Host a\n");
  write("config", "Host a\nHost b\n");
  EXPECT_EQ(wait_for(1), 1);
  std::this_thread::sleep_for(1500ms);  // no second announcement for the same burst may follow
  EXPECT_EQ(wait_for(2, 0ms), 1);
}

TEST_F(SshWatcherTest, ConfigOfAFolderCreatedAfterStart) {
  write("work/db/config", "Host w\n");
  EXPECT_EQ(wait_for(1), 1);
}

TEST_F(SshWatcherTest, OtherFilesGiveNone) {
  write("known_hosts", "x\n");
  write("config.bak", "x\n");
  write("Config", "x\n");
  write("id_rsa", "x\n");
  EXPECT_EQ(settle_and_count(), 0);
}

TEST_F(SshWatcherTest, OwnEditsBetweenPauseAndResumeGiveNone) {
  {
    ConfigEdit edit(home_, &watcher_);
    ASSERT_TRUE(edit.write_config(ssh_ / "config", "Host own\n").has_value());
    fs::create_directories(ssh_ / "work");
    ASSERT_TRUE(edit.write_config(ssh_ / "work" / "config", "Host own\n").has_value());
  }
  // Past the suppression second an outside write counts again; the own ones never did.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(settle_and_count(), 0);
}

TEST_F(SshWatcherTest, AnOverflowedQueueCountsAsAChange) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  int limit = 16384;
  limit_file >> limit;
  ASSERT_LT(limit, 1000000) << "queue too large to overflow in a test";
  {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  write("config", "Host a\n");
  ASSERT_EQ(wait_for(1), 1);  // the watcher's thread now waits inside the announcement
  {
    // Far more events than the queue holds, none about a "config" file. Two files in turn, since
    // the kernel merges a repeat of the event just before it.
    std::ofstream a(ssh_ / "noise-a");
    std::ofstream b(ssh_ / "noise-b");
    for (int i = 0; i < limit; ++i) {
      a << 'x' << std::flush;
      b << 'x' << std::flush;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  EXPECT_EQ(wait_for(2), 2);
}

}  // namespace
}  // namespace bq::ssh_hosts

namespace bq::ssh_hosts {
namespace {

TEST(SshWatcherSetup, WithoutTheDirectoryThereIsNoWatcherAndResumeSetsNoDeadline) {
  const test::TempDir dir;
  bool announced = false;
  SshWatcher watcher;
  watcher.start(dir.path() / "missing" / ".ssh", [&] { announced = true; });
  watcher.pause();
  watcher.resume();
  EXPECT_FALSE(watcher.internal_change_pending());
  watcher.stop();
  // With a watcher, a resume starts the suppression second.
  std::filesystem::create_directories(dir.path() / ".ssh");
  watcher.start(dir.path() / ".ssh", [&] { announced = true; });
  watcher.resume();
  EXPECT_TRUE(watcher.internal_change_pending());
  watcher.stop();
  EXPECT_FALSE(announced);
}

// Config files whose real place is outside ~/.ssh: a folder config linked into a dotfiles directory,
// a linked file an Include names under another name, a file included from elsewhere. A hand edit
// made at that place is announced; another file there is not.
TEST(SshWatcherOutside, EditsWhereALinkedOrIncludedConfigReallyLivesAreAnnounced) {
  struct Case {
    std::string name;
    std::string edited;  // below the dotfiles directory
    int announced;
  };
  const Case cases[] = {
      {"a folder config linked into dotfiles", "ssh/work-config", 1},
      {"a linked file included under another name", "ssh/extra", 1},
      {"a file included from outside ~/.ssh", "vm/config", 1},
      {"another file beside them", "ssh/notes.txt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome scratch;
    const auto dotfiles = scratch.root() / "dotfiles";
    fs::create_directories(dotfiles / "ssh");
    fs::create_directories(dotfiles / "vm");
    for (const auto* file : {"ssh/work-config", "ssh/extra", "vm/config", "ssh/notes.txt"}) {
      std::ofstream(dotfiles / file) << "Host " << fs::path(file).stem().string() << "\n";
    }
    scratch.write("config", "Include ~/.ssh/work/config ~/.ssh/extra.conf " + (dotfiles / "vm/config").string() + "\n");
    fs::create_directories(scratch.ssh() / "work");
    fs::create_symlink(dotfiles / "ssh/work-config", scratch.ssh() / "work/config");
    fs::create_symlink(dotfiles / "ssh/extra", scratch.ssh() / "extra.conf");

    std::mutex mutex;
    std::condition_variable changed;
    int announced = 0;
    SshWatcher watcher;
    watcher.start(scratch.ssh(), [&] {
      const std::lock_guard lock(mutex);
      ++announced;
      changed.notify_all();
    });
    std::ofstream(dotfiles / c.edited, std::ios::app) << "  User edited\n";
    // A marker written through ~/.ssh afterwards: its announcement arrives after any the edit gave.
    std::unique_lock lock(mutex);
    if (c.announced > 0) {
      changed.wait_for(lock, 5s, [&] { return announced >= c.announced; });
      EXPECT_EQ(announced, c.announced);
      continue;
    }
    lock.unlock();
    std::this_thread::sleep_for(900ms);  // keeps the marker out of the edit's batch
    scratch.write("config", "Include ~/.ssh/work/config\nHost marker\n");
    lock.lock();
    changed.wait_for(lock, 5s, [&] { return announced >= 1; });
    EXPECT_EQ(announced, 1);  // the marker's alone
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
