// Tree uploads and downloads over a built-in SFTP session, against OpenSSH's sftp-server over pipes
// (one per channel) and the hostile test server: byte-exact round trips with merges, empty files and
// folders, large files spread over several channels or left on one when no more are granted, the
// work order, cancel mid-file leaving the old target whole, and remote names that may not land.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/fake_sftp_server.hpp"
#include "support/sftp_server_pipes.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/builtin_sftp_transfer.hpp"
#include "transfer/remote_writeback.hpp"
#include "transfer/transfer_paths.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::has_partials;
using test::OnFirstProgress;
using test::read_file;
using test::tree_of;

void put(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

class BuiltinSftpTransfer : public ::testing::Test {
protected:
  // A session whose extra channels are more sftp-servers, `grant` of them at most.
  void open_session(int grant) {
    session_ = std::make_unique<sftp::BuiltinSftpSession>("web", test::sftp_server_client(), [this, grant]()
        -> std::expected<std::shared_ptr<sftp::SftpClient>, std::string> {
      ++asked_;
      if (opened_ >= grant) return std::unexpected(std::string("open failed: administratively prohibited"));
      ++opened_;
      return test::sftp_server_client();
    });
  }
  BuiltinTransfer transfer(ProgressReporter& reporter, std::uint32_t index = 0, std::uint32_t total = 1) {
    return {*session_, flags_, reporter, 3, index, total};
  }
  fs::path local(std::string_view rel = "") const { return local_.path() / rel; }
  fs::path remote(std::string_view rel = "") const { return remote_.path() / rel; }

  test::TempDir local_, remote_;
  std::unique_ptr<sftp::BuiltinSftpSession> session_;
  std::atomic<int> asked_ = 0, opened_ = 0;
  sftp::TransferCancelFlags flags_;
  test::RecordingSink sink_;
  ProgressThrottle every_time_{[] { static std::atomic<long> t = 0; return std::chrono::steady_clock::time_point(std::chrono::seconds(++t)); }};
  ProgressReporter reporter_{&sink_, every_time_};
};

TEST_F(BuiltinSftpTransfer, TreesGoBothWaysByteExactMergingIntoWhatIsThere) {
  open_session(3);
  put(local("proj/a.txt"), "alpha");
  put(local("proj/empty.txt"), "");
  fs::create_directories(local("proj/empty-dir"));
  put(local("proj/sub/big.bin"), random_bytes(20 << 20, 3));  // past kStripeFrom: more than one channel
  put(local("proj/sub/deeper/c.txt"), "c");
  put(remote("up/keep.txt"), "stays");
  put(remote("up/a.txt"), "old and longer than the new one");

  ASSERT_TRUE(builtin_sftp_upload_path(transfer(reporter_, 1, 5), local("proj").string(), remote("up").string()));
  auto expected = tree_of(local("proj"));
  expected["keep.txt"] = "stays";
  EXPECT_TRUE(tree_of(remote("up")) == expected);
  // Over pipes the round trip is short: the large file's upload took two channels, not all it could.
  EXPECT_EQ(opened_.load(), 1);
  for (const auto& e : sink_.events()) {
    EXPECT_EQ(e.payload.at("file_index"), 1);
    EXPECT_EQ(e.payload.at("total_files"), 5);
  }

  put(local("back/mine.txt"), "local only");
  put(local("back/a.txt"), "to be replaced");
  auto down = builtin_sftp_download_path(transfer(reporter_), remote("up").string(), local("back").string());
  ASSERT_TRUE(down) << down.error();
  expected["mine.txt"] = "local only";
  EXPECT_TRUE(tree_of(local("back")) == expected);
  EXPECT_EQ(opened_.load(), 1);  // the session's channels were used again, none opened anew
  EXPECT_FALSE(has_partials(local_.path()));
  EXPECT_FALSE(has_partials(remote_.path()));
  EXPECT_EQ(flags_.count(3), 0u);  // each walk's flag is gone with it
}

TEST_F(BuiltinSftpTransfer, AServerThatGrantsNoMoreChannelsLeavesLargeFilesOnTheOneItHas) {
  open_session(0);
  const std::string data = random_bytes(12 << 20, 5);
  put(local("big.bin"), data);
  ASSERT_TRUE(builtin_sftp_upload_path(transfer(reporter_), local("big.bin").string(), remote("big.bin").string()));
  EXPECT_TRUE(read_file(remote("big.bin")) == data);
  ASSERT_TRUE(builtin_sftp_download_path(transfer(reporter_), remote("big.bin").string(), local("again.bin").string()));
  EXPECT_TRUE(read_file(local("again.bin")) == data);
  EXPECT_EQ(asked_.load(), 1);  // refused once, never asked again
}

// The server syncs a large upload as it arrives, on a channel that carries none of its writes, and
// once more when whole; a small file, a server without fsync or one without a spare channel only get
// the final sync (or none).
TEST_F(BuiltinSftpTransfer, ALargeUploadIsSyncedAsItArrivesOnAChannelOfItsOwn) {
  const std::string large = random_bytes(3 * RemoteWriteback::kSyncStep + (5 << 20), 11);
  const std::string small = random_bytes(RemoteWriteback::kSyncStep - 1, 12);
  struct Case {
    const char* name;
    const std::string& data;
    bool fsync;
    int grant;  // extra channels the server opens
    bool synced_beside;
  };
  const Case cases[] = {
      {"large", large, true, 4, true},
      {"small", small, true, 4, false},
      {"no fsync", large, false, 4, false},
      {"no spare channel", large, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeServerOptions options;
    options.limits = true;
    options.max_read = options.max_write = 255 * 1024;
    options.posix_rename = true;
    options.fsync = c.fsync;
    test::FakeSftpServer server(options);
    put(local("up.bin"), c.data);
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    int opened = 0;
    session_ = std::make_unique<sftp::BuiltinSftpSession>("web", *client, [&]()
        -> std::expected<std::shared_ptr<sftp::SftpClient>, std::string> {
      if (opened >= c.grant) return std::unexpected(std::string("open failed: administratively prohibited"));
      ++opened;
      return server.connect();
    });
    ASSERT_TRUE(builtin_sftp_upload_path(transfer(reporter_), local("up.bin").string(), "/up.bin"));
    session_.reset();  // every channel closed: the server has seen all it will
    EXPECT_TRUE(server.tree().at("/up.bin").data == c.data);
    EXPECT_EQ(server.tree().at("/").names, std::vector<std::string>{"up.bin"});  // no partial left
    const auto syncs = server.syncs();
    const auto beside = std::ranges::count_if(syncs, [](const test::FakeSync& s) { return !s.by_writer; });
    const auto final_syncs = std::ranges::count_if(syncs, [&](const test::FakeSync& s) {
      return s.by_writer && s.bytes == c.data.size();
    });
    EXPECT_EQ(final_syncs, c.fsync ? 1 : 0);
    EXPECT_EQ(beside > 0, c.synced_beside) << beside;
    for (const auto& s : syncs) {
      // A sync beside the writes is asked only once a step of them was confirmed.
      if (!s.by_writer) EXPECT_GE(s.bytes, RemoteWriteback::kSyncStep);
    }
  }
}

TEST_F(BuiltinSftpTransfer, TheWalkTakesItsWorkFromTheEnd) {
  open_session(0);
  put(local("D/a"), "a");
  put(local("D/b/x"), "x");
  put(local("D/c"), "c");
  put(local("D/d"), "d");
  // The files in the order the walk must reach them: the listing reversed, a folder finished first.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(local("D"))) listed.push_back(e.path().filename().string());
  std::vector<std::string> want;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) want.push_back(*it == "b" ? "x" : *it);

  ASSERT_TRUE(builtin_sftp_upload_path(transfer(reporter_), local("D").string(), remote("D").string()));
  std::vector<std::string> seen;
  for (const auto& e : sink_.events()) seen.push_back(e.payload.at("filename"));
  EXPECT_EQ(seen, want);
}

TEST_F(BuiltinSftpTransfer, ACancelMidFileLeavesTheOldTargetWholeAndNoPartial) {
  open_session(2);
  put(local("big.bin"), random_bytes(24 << 20, 7));
  put(remote("big.bin"), "old remote");
  put(local("target.bin"), "old local");
  OnFirstProgress canceller;
  canceller.action = [&] { EXPECT_TRUE(flags_.cancel(3)); };
  ProgressReporter reporter(&canceller, every_time_);

  auto up = builtin_sftp_upload_path(transfer(reporter), local("big.bin").string(), remote("big.bin").string());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "Transfer cancelled");
  EXPECT_EQ(read_file(remote("big.bin")), "old remote");

  put(remote("big2.bin"), random_bytes(24 << 20, 8));
  canceller.events = 0;
  auto down = builtin_sftp_download_path(transfer(reporter), remote("big2.bin").string(), local("target.bin").string());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Transfer cancelled");
  EXPECT_EQ(read_file(local("target.bin")), "old local");
  EXPECT_FALSE(has_partials(local_.path()));
  EXPECT_FALSE(has_partials(remote_.path()));
}

TEST_F(BuiltinSftpTransfer, ErrorTexts) {
  open_session(0);
  auto missing_local = builtin_sftp_upload_path(transfer(reporter_), local("nothing").string(), remote("x").string());
  ASSERT_FALSE(missing_local);
  EXPECT_EQ(missing_local.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(remote("x")));

  auto missing_remote = builtin_sftp_download_path(transfer(reporter_), remote("nothing").string(), local("y").string());
  ASSERT_FALSE(missing_remote);
  EXPECT_EQ(missing_remote.error().rfind("Builtin SFTP: ", 0), 0u) << missing_remote.error();

  put(local("dir/f.txt"), "f");
  put(remote("a-file"), "in the way");
  auto into_file = builtin_sftp_upload_path(transfer(reporter_), local("dir").string(), remote("a-file").string());
  ASSERT_FALSE(into_file);
  EXPECT_EQ(into_file.error().rfind("Builtin SFTP: ", 0), 0u) << into_file.error();
}

TEST_F(BuiltinSftpTransfer, RemoteNamesThatCannotBeOneLocalNameAreSkippedAndNamed) {
  test::FakeSftpServer server;
  const std::string nul("nul\0byte", 8);
  server.add_dir("/r", {"..", "/etc", "a/b", nul, "new\nline", "", ".", "ok.txt", "back\\slash:colon"});
  server.add_file("/r/ok.txt", "fine");
  server.add_file("/r/back\\slash:colon", "also fine");
  server.add_file("/r/new\nline", "a line break is a byte of a name here");
  server.add_file("/r/" + nul, "never");
  server.add_dir("/etc", {"passwd"});
  server.add_file("/etc/passwd", "root");
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  session_ = std::make_unique<sftp::BuiltinSftpSession>("web", *client, nullptr);

  auto r = builtin_sftp_download_path(transfer(reporter_), "/r", local("r").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Skipped remote names that cannot be local file names: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("nul\\x00byte"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("new"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(local("r/ok.txt")), "fine");
  EXPECT_EQ(read_file(local("r/back\\slash:colon")), "also fine");
  EXPECT_EQ(read_file(local("r/new\nline")), "a line break is a byte of a name here");
  EXPECT_FALSE(fs::exists(local("etc")));
  EXPECT_FALSE(fs::exists(local_.path().parent_path() / "etc" / "passwd"));
  EXPECT_EQ(tree_of(local("r")).size(), 3u);  // nothing else landed
}

}  // namespace
}  // namespace bq::transfer
