// The registry of opened copies as the upload sees it: only a registered copy may be sent (however
// its path is written), and a sent copy becomes the baseline that later opens compare with.
#include <fstream>

#include <gtest/gtest.h>

#include "filer/open_file_watcher.hpp"
#include "support/test_env.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

TEST(OpenedCopies, OnlyRegisteredCopiesMayBeSentAndASentCopyIsTheNewBaseline) {
  test::TempDir tmp;
  const auto hash_dir = tmp.path() / std::string(64, 'a');
  fs::create_directories(hash_dir);
  const auto copy = hash_dir / "notes.txt";
  write(copy, "downloaded");
  OpenFileWatcher registry;
  transfer::OpenedCopies& gate = registry;

  // Unregistered: nothing may be sent, and marking it sent records nothing.
  EXPECT_FALSE(gate.is_opened_copy(copy.string()));
  gate.mark_sent(copy.string());
  EXPECT_FALSE(fs::exists(OpenFileWatcher::synced_record(copy)));

  OpenFileWatcher::write_baseline(copy);
  const auto stamp = stamp_of(copy);
  ASSERT_TRUE(stamp);
  registry.put(copy, {"SftpFiler", "ssh", "/srv/notes.txt", "web", 4, stamp->size, stamp->modified_ns});
  EXPECT_TRUE(gate.is_opened_copy(copy.string()));
  EXPECT_TRUE(gate.is_opened_copy((tmp.path() / "." / std::string(64, 'a') / "notes.txt").string()));
  for (const auto& other : {tmp.path() / "notes.txt", hash_dir / "other.txt", fs::path("/home/me/.ssh/id_ed25519")})
    EXPECT_FALSE(gate.is_opened_copy(other.string())) << other;

  write(copy, "edited");
  EXPECT_TRUE(OpenFileWatcher::has_unsent_edit(copy));
  gate.mark_sent(copy.string());
  EXPECT_FALSE(OpenFileWatcher::has_unsent_edit(copy));
}

TEST(OpenedCopies, AChangeIsReportedOnceAndTheDownloadNever) {
  test::TempDir tmp;
  const auto copy = tmp.path() / "c.txt";
  write(copy, "v1");
  OpenFileWatcher registry;
  const auto stamp = stamp_of(copy);
  registry.put(copy, {"LocalFiler", "bash", "/x/c.txt", std::nullopt, std::nullopt, stamp->size, stamp->modified_ns});
  EXPECT_FALSE(registry.take_change(copy));  // what the download left
  EXPECT_FALSE(registry.take_change(tmp.path() / "not-ours.txt"));

  write(copy, "version two");
  const auto change = registry.take_change(copy);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->remote_path, "/x/c.txt");
  EXPECT_EQ(change->pane_type, "LocalFiler");
  EXPECT_FALSE(change->host);
  EXPECT_FALSE(registry.take_change(copy));  // a second notification of the same save

  registry.begin_download(copy);
  write(copy, "downloading again");
  EXPECT_FALSE(registry.take_change(copy));
  registry.end_download(copy);
}

}  // namespace
}  // namespace bq::filer
