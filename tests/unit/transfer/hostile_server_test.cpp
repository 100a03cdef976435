// Transfers against a server written to misbehave: no limits, replies out of order, short and
// over-long reads, replies to ids never asked, names that are no file names, a link that loops.
// Whatever it does, no byte is lost, nothing lands outside the target, and errors say what happened.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "support/fake_sftp_server.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/transfer_paths.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::random_bytes;
using test::FakeServerOptions;
using test::FakeSftpServer;

// Every path below `root`, relative, sorted.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator lists a symbolic link to a directory but does not descend into it, and its order
  // is unspecified, hence the sort before comparing.
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::ranges::sort(out);
  return out;
}

// A test calls start() first, fills the server's tree, then runs a transfer built by transfer().
// The connections come from a callback that asks the current server_, so no real network host is
// involved and "host" is only a label here.
class HostileServer : public ::testing::Test {
protected:
  // May be called again within one test: each call puts a new server and a new connection pool in
  // place, so no connection from an earlier case is reused. The client options are copied into the
  // callback, while server_ is looked up through this when a connection is opened.
  void start(FakeServerOptions options, sftp::ClientOptions client = {}) {
    server_ = std::make_unique<FakeSftpServer>(options);
    connections_ = std::make_unique<ExternalSftpConnections>([this, client](const std::string&) { return server_->connect(client); });
  }
  // Built anew on each call from the current connections_, so it must come after start(). It
  // carries the address of cancel_, which lets a test cancel by setting that member.
  ExternalTransfer transfer() { return {*connections_, reporter_, &cancel_, "host", 3, 0, 1}; }
  // Some entry of the server bears the name of a partial file.
  bool server_has_partials() const {
    // The leading slash ties the match to the start of a path component, so a name that merely
    // contains the prefix further in does not count.
    for (const auto& [path, entry] : server_->tree())
      if (path.find("/.brisquel-part-") != std::string::npos) return true;
    return false;
  }
  void TearDown() override {
    // Connections go first, since their callback reaches into server_.
    connections_.reset();
    server_.reset();
  }

  test::TempDir dir_;
  test::RecordingSink sink_;
  ProgressThrottle throttle_;
  // Declared after sink_ and throttle_ because its initializer uses both, and members are built in
  // declaration order.
  ProgressReporter reporter_{&sink_, throttle_};
  std::atomic<bool> cancel_ = false;
  std::unique_ptr<FakeSftpServer> server_;
  std::unique_ptr<ExternalSftpConnections> connections_;
};

TEST_F(HostileServer, WithoutLimitsWritesAreThirtyTwoKiBAndNoByteIsLost) {
  start({});
  // 1,000,003 is no multiple of 32 KiB: 30 full writes cover 983,040 bytes and 16,963 remain, so
  // the short last piece is tested too.
  const std::string data = random_bytes(1'000'003, 1);
  std::ofstream(dir_.path() / "up", std::ios::binary) << data;
  ASSERT_TRUE(sftp_upload_file_with_progress(transfer(), (dir_.path() / "up").string(), "/up"));
  EXPECT_EQ(server_->largest_write(), 32u * 1024);
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of random bytes.
  EXPECT_TRUE(server_->tree().at("/up").data == data);
}

TEST_F(HostileServer, RepliesOutOfOrderAndShortReadsStillGiveEveryByte) {
  // Each fault alone, then both together: a short read must be completed even while replies to
  // other requests arrive in the wrong order.
  for (const auto& [reverse, short_reads] : {std::pair{true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(::testing::Message() << "reverse " << reverse << ", short reads " << short_reads);
    start({.reverse = reverse, .short_reads = short_reads});
    const std::string data = random_bytes(700'001, 2);
    server_->add_file("/f", data);
    const fs::path target = dir_.path() / "f";
    auto r = sftp_download_file_with_progress(transfer(), "/f", target.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(read_file(target) == data);
    EXPECT_LE(server_->largest_read(), 32u * 1024);
    EXPECT_FALSE(test::has_partials(target.parent_path()));
    // Removed so that the next round starts without a target and cannot pass on bytes left by this
    // one.
    fs::remove(target);
  }
}

TEST_F(HostileServer, BrokenRepliesFailClearlyAndLeaveNoFileUnderTheRealName) {
  struct Case {
    const char* name;
    FakeServerOptions options;
    const char* error_start;
  };
  // Only the start of each message is fixed; whatever detail follows it may vary. Both faults
  // break the protocol, and both must reach the caller as a failed download.
  const Case cases[] = {
      {"over-long read", {.overlong_read = true}, "SFTP download failed: Bad message: "},
      {"reply to an id never asked", {.unknown_id = true}, "SFTP download failed: Unexpected packet: reply to unknown request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.options);
    server_->add_file("/f", random_bytes(200'000, 3));
    const fs::path target = dir_.path() / "f";
    // An earlier file stands at the target, so the test can tell a failed download that left it
    // alone from one that truncated or replaced it.
    std::ofstream(target) << "old";
    auto r = sftp_download_file_with_progress(transfer(), "/f", target.string());
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the very beginning, which makes this a starts-with
    // check that prints the whole error on failure.
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
    EXPECT_EQ(read_file(target), "old");  // the old file stays whole
    EXPECT_FALSE(test::has_partials(target.parent_path()));
  }
}

TEST_F(HostileServer, NamesThatAreNoFileNamesAreSkippedNamedAndNothingLandsOutside) {
  start({});
  // The explicit length of 8 keeps the bytes after the NUL; without it the string would end at
  // "nul".
  const std::string nul("nul\0byte", 8);
  // The listing is given by hand so that it can hold names no real directory would return. A
  // backslash, a colon and a line feed are ordinary bytes in a local name, so those entries must
  // be downloaded.
  server_->add_dir("/r", {"..", "/etc", "a/b", nul, "new\nline", "", ".", "ok.txt", "back\\slash:colon"});
  server_->add_file("/r/ok.txt", "fine");
  server_->add_file("/r/back\\slash:colon", "also fine");
  server_->add_file("/r/new\nline", "a line break is a byte of a name here");
  server_->add_file("/r/" + nul, "never");
  server_->add_dir("/etc", {"passwd"});
  // Gives the "/etc" entry something to fetch if its name were ever taken as an absolute path.
  server_->add_file("/etc/passwd", "root");
  const fs::path target = dir_.path() / "in" / "r";
  auto r = sftp_download_dir_recursive(transfer(), "/r", target.string());
  ASSERT_FALSE(r);
  // The call fails although the good files were copied, and lists each skipped name joined to its
  // folder: "/etc" gives "/r//etc" and the empty name gives "/r/". The NUL is written out as \x00.
  // "." and ".." are passed over without mention.
  EXPECT_EQ(r.error(), "Skipped remote names that cannot be local file names: /r//etc, /r/a/b, /r/nul\\x00byte, /r/")
      << r.error();
  EXPECT_EQ(listing(dir_.path()),
            (std::vector<std::string>{"in", "in/r", "in/r/back\\slash:colon", "in/r/new\nline", "in/r/ok.txt"}));
  EXPECT_EQ(read_file(target / "new\nline"), "a line break is a byte of a name here");
}

TEST_F(HostileServer, ALinkBackUpThePathIsNotEnteredAgain) {
  start({});
  server_->add_dir("/r");
  server_->add_file("/r/f", "x");
  server_->add_dir("/r/sub");
  // Entering this link would lead from /r to /r/sub and back to /r without end.
  server_->add_link("/r/sub/up", "/r");
  server_->add_link("/r/self", "/r/sub");  // a link to a directory not on the path is followed
  auto r = sftp_download_dir_recursive(transfer(), "/r", (dir_.path() / "r").string());
  ASSERT_TRUE(r) << r.error();
  // r/self is made from /r/sub, whose only entry is the link up to /r. That directory is already
  // on the path, so both r/self and r/sub end up empty. The skipped link is not an error.
  EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"r", "r/f", "r/self", "r/sub"}));
}

TEST_F(HostileServer, DownloadedModeIsTheRemoteBitsUnderTheUmask) {
  start({});
  server_->add_file("/setuid", "x", 04755);
  server_->add_file("/private", "x", 0600);
  ASSERT_TRUE(sftp_download_file_with_progress(transfer(), "/setuid", (dir_.path() / "a").string()));
  ASSERT_TRUE(sftp_download_file_with_progress(transfer(), "/private", (dir_.path() / "b").string()));
  const auto mode = [&](const char* n) {
    struct stat st {};
    ::stat((dir_.path() / n).c_str(), &st);
    // The mask 07777 keeps the setuid, setgid and sticky bits, so a setuid bit that slipped
    // through would show in the comparison.
    return st.st_mode & 07777;
  };
  // The umask can be read only by setting it, so the second call puts the old value back. With 022
  // the expected modes are 0755 and 0600; with 077 they would be 0700 and 0600.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(mode("a"), 0755u & ~mask);  // runnable still, but no setuid
  EXPECT_EQ(mode("b"), 0600u & ~mask);
}

TEST_F(HostileServer, UploadsGoThroughAPartialFileAndKeepTheTargetsMode) {
  const fs::path local = dir_.path() / "new";
  std::ofstream(local, std::ios::binary) << "new content";
  struct Case {
    const char* name;
    bool posix_rename;
    std::uint32_t owner;
  };
  // The three routes must be indistinguishable afterwards. Replacing a file by rename would give
  // it a new owner and mode, so someone else's file is written in place, and so is any target when
  // the server lacks the rename extension.
  for (const auto& c : {Case{"partial and rename", true, 1000}, Case{"no rename extension: in place", false, 1000},
                        Case{"someone else's target: in place", true, 0}}) {
    SCOPED_TRACE(c.name);
    start({.posix_rename = c.posix_rename});
    // The old content is longer than the new, 26 bytes against 11, so a write in place that failed
    // to truncate would leave a tail behind.
    server_->add_file("/t", "old content that is longer", 0751);
    server_->tree()["/t"].uid = c.owner;
    ASSERT_TRUE(sftp_upload_file_with_progress(transfer(), local.string(), "/t"));
    EXPECT_EQ(server_->tree().at("/t").data, "new content");
    EXPECT_EQ(server_->tree().at("/t").mode, 0751u);
    EXPECT_EQ(server_->tree().at("/t").uid, c.owner);
    EXPECT_FALSE(server_has_partials());
  }
}

TEST_F(HostileServer, ACancelStopsTheTreeAndRemovesThePartialFile) {
  start({});
  server_->add_dir("/r");
  server_->add_file("/r/big", random_bytes(2'000'000, 4));
  server_->add_file("/r/later", "x");
  // Cancel from the progress of the first chunk: the flag is what the pane's cancel sets.
  struct CancelSink final : bridge::EventSink {
    std::atomic<bool>* flag;
    // Runs during the transfer, so the flag turns true while /r/big is still incomplete: 2,000,000
    // bytes take more than one 32 KiB read.
    void emit(std::string_view, const Json&) override { flag->store(true); }
    void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
  } sink;
  sink.flag = &cancel_;
  // A clock that moves on one second per reading, so progress is not held back by the throttle
  // however fast the download runs. The static variable keeps the time between calls.
  ProgressThrottle unthrottled([] { static auto t = std::chrono::steady_clock::now(); return t += std::chrono::seconds(1); });
  ProgressReporter reporter(&sink, unthrottled);
  // Built by hand because transfer() would use the fixture's reporter, whose sink only records and
  // would never set the flag.
  ExternalTransfer t{*connections_, reporter, &cancel_, "host", 3, 0, 1};
  auto r = sftp_download_dir_recursive(t, "/r", (dir_.path() / "r").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Transfer cancelled");
  // The folder made before the cancel stays, but neither the partial of big nor the file after it
  // exists, so the cancel ended the whole tree and not just one file.
  EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"r"}));
}

TEST_F(HostileServer, ACancelledUploadLeavesTheTargetAndNoPartialFile) {
  start({.posix_rename = true});
  server_->add_file("/t", "old");
  std::ofstream(dir_.path() / "big", std::ios::binary) << random_bytes(2'000'000, 6);
  cancel_ = true;  // set before the first chunk: the file's transfer must not begin
  auto r = sftp_upload_file_with_progress(transfer(), (dir_.path() / "big").string(), "/t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Transfer cancelled");
  EXPECT_EQ(server_->tree().at("/t").data, "old");
  EXPECT_FALSE(server_has_partials());
}

TEST_F(HostileServer, ALocalLinkBackUpTheTreeIsNotUploadedForever) {
  start({});
  fs::create_directories(dir_.path() / "proj" / "sub");
  std::ofstream(dir_.path() / "proj" / "sub" / "f") << "f";
  // The link points to its own grandparent, so following it would upload proj/sub/up/sub/up and so
  // on.
  fs::create_directory_symlink(dir_.path() / "proj", dir_.path() / "proj" / "sub" / "up");
  auto r = sftp_upload_dir_recursive(transfer(), (dir_.path() / "proj").string(), "/proj");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server_->tree().at("/proj/sub/f").data, "f");
  EXPECT_FALSE(server_->tree().contains("/proj/sub/up"));  // a directory already on the path is passed over
}

TEST_F(HostileServer, ASilentServerTimesOut) {
  // The short limit keeps the test quick, since the server never answers and the client has to
  // wait it out.
  start({.silent = true}, {.request_timeout = std::chrono::milliseconds(200)});
  auto r = sftp_download_file_with_progress(transfer(), "/f", (dir_.path() / "f").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SFTP download failed: Timeout");
}

TEST_F(HostileServer, AServerThatStopsReadingTimesOutInsteadOfHoldingTheWriter) {
  start({.stop_reading = true});
  // Takes a client straight from the server, bypassing connections_, so that requests can be
  // issued one by one without a transfer waiting for replies.
  auto client = server_->connect({.request_timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(client) << client.error();
  // Requests sent without waiting for replies, until the socket is full and a write cannot go on.
  const std::string chunk(32 * 1024, 'x');
  std::optional<sftp::SftpError> failure;
  // The bound of 4096 writes, 128 MiB in all, far exceeds what the socket is expected to buffer.
  // If no write fails by then, the loop ends and the assertion below reports it.
  for (int i = 0; i < 4096 && !failure; ++i) {
    auto sent = (*client)->start_write("h0", std::uint64_t(i) * chunk.size(), std::as_bytes(std::span(chunk)));
    if (!sent) failure = sent.error();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text(), "Timeout");
  // A write that times out ends the connection as a whole, not just the one request, so the client
  // must no longer count as alive.
  EXPECT_FALSE((*client)->alive());
}

}  // namespace
}  // namespace bq::transfer
