// Partial files that killed transfers of an earlier run left on this machine go when a transfer next
// writes into their folder, by upload to a local pane and by download; a partial of a transfer now
// under way (written since this run began) and a user's file of a like name stay.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LocalPartialsLeft : public FilerRoutesTest {
protected:
  struct Left {
    fs::path stale, running, users;
  };
  Left leave_in(const fs::path& dir) {
    fs::create_directories(dir);
    Left left{dir / ".brisquel-part-0123456789abcdef", dir / ".brisquel-part-fedcba9876543210",
              dir / ".brisquel-part-notes"};
    for (const auto& p : {left.stale, left.running, left.users}) write_mode_file(p, std::string(4096, 'p'), 0600);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(left.stale, now - 1h);
    fs::last_write_time(left.users, now - 1h);
    fs::last_write_time(left.running, now + 1min);  // being written as the transfer starts
    return left;
  }
  static void expect_swept(const Left& left) {
    EXPECT_FALSE(fs::exists(left.stale)) << "a partial file of an earlier run stayed";
    EXPECT_TRUE(fs::exists(left.running)) << "a partial being written may not go";
    EXPECT_TRUE(fs::exists(left.users)) << "not one of our names";
  }
};

TEST_F(LocalPartialsLeft, AnUploadToALocalPaneSweepsItsFolder) {
  const auto dir = root_.path() / "local-dst";
  const auto left = leave_in(dir);
  write_mode_file(root_.path() / "a.txt", "a");
  const auto r = call("filer_upload_file", "local", {{"localPath", (root_.path() / "a.txt").string()}, {"remotePath", (dir / "a.txt").string()}});
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  expect_swept(left);
}

TEST_F(LocalPartialsLeft, ADownloadSweepsTheFolderItWritesInto) {
  const auto dir = root_.path() / "downloads";
  const auto left = leave_in(dir);
  const auto remote = next_scratch() / "b.txt";
  write_mode_file(remote, "b");
  const auto r = call("filer_download_items", "ssh",
                      {{"remotePaths", Json::array({remote.string()})}, {"saveToDir", dir.string()}, {"basePath", remote.parent_path().string()}});
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  EXPECT_EQ(read_file(dir / "b.txt"), "b");
  expect_swept(left);
}

}  // namespace
}  // namespace bq::test
