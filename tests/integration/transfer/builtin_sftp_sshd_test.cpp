// Built-in SFTP sessions against a real sshd: opened once and reused, a new one for another alias, an
// unknown host key asked through the broker (a rejection caches nothing), trees both ways byte-exact
// over several channels, cancel and a killed connection leaving old targets whole and no partial file,
// the next operation reconnecting, a server that grants one channel only, and the hostile test server
// as sshd's sftp subsystem.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/builtin_sftp_transfer.hpp"
#include "transfer/remote_writeback.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using connection_backend::SshErrorKind;
using sftp::BuiltinSftpSessions;
using test::random_bytes;
using test::has_partials;
using test::OnFirstProgress;
using test::read_file;
using test::tree_of;

// Runs the built-in SFTP client against one sshd shared by the fixture's tests. Each test gets a
// remote directory, a known_hosts file, a session cache, a prompt broker and cancel flags of its
// own. A test gets a session from open(), wraps it with transfer() for the upload or download
// functions, then checks the result straight through the file system, since the server's directory
// is local too. Transfers block the test, so cancels and kills are triggered from progress events.
// The tests after the fixture's use OwnSshdSession, because they need other server options.
class BuiltinSftpOverSshd : public ::testing::Test {
protected:
  // gtest builds a new fixture object for each test, so the server has to be static to be started
  // once and outlive them.
  static void SetUpTestSuite() { sshd_ = new test::Sshd(); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }

  void SetUp() override {
    known_hosts_ = scratch_.path() / "known_hosts";
    // The unnamed stream is closed at the end of the statement, so the keys are on disk before a
    // test connects.
    std::ofstream(known_hosts_) << sshd_->known_hosts_lines();
    // The running test's name keeps the tests' files apart on the shared server.
    remote_ = sshd_->work_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    put_remote(remote_, std::nullopt);
  }

  connection_backend::ResolvedSshHost host(const std::string& alias) const {
    return test::hop_for(*sshd_, alias, known_hosts_);
  }
  std::expected<BuiltinSftpSessions::Session, connection_backend::SshError> open(std::uint32_t pane,
                                                                                const connection_backend::ResolvedSshHost& h) {
    // Sessions are cached by pane, so two calls with the same pane can return the same session.
    // The fallback known_hosts path also lies in the scratch directory, and the fixture writes
    // nothing there.
    return sftp::open_builtin_sftp_session(sessions_, {sink_, broker_, h, scratch_.path() / "default_known_hosts", pane});
  }

  // A remote file (or, without data, a directory) that the login user owns, as sftp-server would make it.
  void put_remote(const fs::path& p, const std::optional<std::string>& data) const {
    // The owner of the work directory stands for the login user. Files made by a test process
    // running as another user would otherwise not be writable through SFTP.
    struct stat owner {};
    ASSERT_EQ(::stat(sshd_->work_dir().c_str(), &owner), 0);
    fs::create_directories(data ? p.parent_path() : p);
    if (data) std::ofstream(p, std::ios::binary) << *data;
    // Every level from p up to the work directory, which is left out, is given to that owner. For
    // "up/a.txt" that is the file, "up" and the test's own directory. p must lie below the work
    // directory, because the walk stops there.
    for (auto at = p; at != sshd_->work_dir() && at.has_parent_path(); at = at.parent_path()) {
      ASSERT_EQ(::chown(at.c_str(), owner.st_uid, owner.st_gid), 0) << at;
    }
  }
  fs::path local(std::string_view rel) const { return local_.path() / rel; }
  void put_local(const fs::path& p, const std::string& data) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  BuiltinTransfer transfer(sftp::BuiltinSftpSession& session, ProgressReporter& reporter) {
    // The 3 is the pane that flags_.cancel(3) has to name to end this transfer; 0 and 1 are the
    // file index and the number of files that progress events report.
    return {session, flags_, reporter, 3, 0, 1};
  }

  static test::Sshd* sshd_;
  test::TempDir scratch_, local_;
  fs::path known_hosts_, remote_;
  connection_backend::PromptBroker broker_;
  test::PromptSink sink_{broker_};
  BuiltinSftpSessions sessions_;
  sftp::TransferCancelFlags flags_;
  // Each reading of this clock is one second after the last, so a throttle that compares times
  // does not hold events back however fast a transfer runs. The static count goes on rising from
  // one test to the next.
  ProgressThrottle every_time_{[] {
    static std::atomic<long> t = 0;
    return std::chrono::steady_clock::time_point(std::chrono::seconds(++t));
  }};
};

test::Sshd* BuiltinSftpOverSshd::sshd_ = nullptr;

TEST_F(BuiltinSftpOverSshd, OpensOnceReusesForTheSameAliasAndOpensAnewForAnother) {
  ::testing::internal::CaptureStderr();
  auto first = open(3, host("web"));
  auto second = open(3, host("web"));
  // The capture ends before the first assertion: an ASSERT that returned early would leave stderr
  // captured.
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().message << " " << first.error().detail.value_or("");
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  test::expect_lines_in_order(said, {fmt::format("[builtin-sftp] pane 3: opening session alias=web host=127.0.0.1 port={} user={}\n",
                                                 sshd_->port(), sshd_->user()),
                                     "[builtin-sftp] pane 3: subsystem initialized\n",
                                     "[builtin-sftp] pane 3: reusing session alias=web\n"});
  // The search starts behind the first session's own "opening session" line, so a hit would mean a
  // second opening.
  const auto initialized = said.find("subsystem initialized");
  EXPECT_EQ(said.find("opening session", initialized), std::string::npos) << said;  // the second only reused
  auto home = (*first)->client().realpath(".");
  ASSERT_TRUE(home);
  EXPECT_EQ(fs::path(*home), sshd_->user_home());

  auto other = open(3, host("web-again"));  // the same machine under another alias
  ASSERT_TRUE(other);
  // Both handles are still held here, so different addresses do mean different sessions.
  EXPECT_NE(other->get(), first->get());
  EXPECT_TRUE((*first)->alive());  // the holder of the old one may finish with it
  EXPECT_TRUE((*other)->client().realpath("."));
}

TEST_F(BuiltinSftpOverSshd, AnUnknownHostKeyIsAskedAndARejectionCachesNothing) {
  // Emptying the file makes the server's key unknown again, after SetUp had listed it.
  std::ofstream(known_hosts_, std::ios::trunc).close();
  sink_.on_host_key([](const Json&) { return false; });
  auto rejected = open(5, host("web"));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind, SshErrorKind::HostKeyRejected) << rejected.error().message;
  EXPECT_FALSE(sessions_.has(5));
  const auto events = sink_.events();
  // Exactly one event: the rejected key was asked about once and not retried.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "builtin-host-key-prompt");

  // The same pane is used again, so this open succeeds only if the rejection left nothing behind
  // that blocks it.
  sink_.on_host_key([](const Json&) { return true; });
  auto accepted = open(5, host("web"));
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(sessions_.has(5));
  EXPECT_TRUE((*accepted)->client().realpath("."));
}

TEST_F(BuiltinSftpOverSshd, TreesGoBothWaysByteExactOverSeveralChannels) {
  auto session = open(3, host("web"));
  ASSERT_TRUE(session);
  put_local(local("proj/a.txt"), "alpha");
  put_local(local("proj/empty.txt"), "");
  fs::create_directories(local("proj/empty-dir"));
  put_local(local("proj/sub/big.bin"), random_bytes(20 << 20, 3));  // large enough to be striped
  put_local(local("proj/sub/deeper/c.txt"), "c");
  put_remote(remote_ / "up/keep.txt", "stays");
  // 31 bytes are replaced by the 5 of "alpha"; writing over the old file without cutting it would
  // leave its tail and fail the comparison.
  put_remote(remote_ / "up/a.txt", "old and longer than the new one");

  test::RecordingSink sink;
  ProgressReporter reporter(&sink, every_time_);
  auto up = builtin_sftp_upload_path(transfer(**session, reporter), local("proj").string(), (remote_ / "up").string());
  ASSERT_TRUE(up) << up.error();
  // The contents of proj land directly in up, not in up/proj, and what was there under other names
  // stays. So the expected tree is the local one plus keep.txt.
  auto expected = tree_of(local("proj"));
  expected["keep.txt"] = "stays";
  // Compared inside EXPECT_TRUE so that a failure does not print the 20 MiB file.
  EXPECT_TRUE(tree_of(remote_ / "up") == expected);
  EXPECT_GT((*session)->channels(sftp::BuiltinSftpSession::kMaxChannels).size(), 1u);  // more channels were opened

  put_local(local("back/mine.txt"), "local only");
  put_local(local("back/a.txt"), "to be replaced");
  auto down = builtin_sftp_download_path(transfer(**session, reporter), (remote_ / "up").string(), local("back").string());
  ASSERT_TRUE(down) << down.error();
  // The map still holds keep.txt and the new a.txt from the upload, so only the file that exists
  // locally alone has to be added.
  expected["mine.txt"] = "local only";
  EXPECT_TRUE(tree_of(local("back")) == expected);
  EXPECT_FALSE(has_partials(local_.path()));
  EXPECT_FALSE(has_partials(remote_));
}

TEST_F(BuiltinSftpOverSshd, ACancelMidFileLeavesTheOldTargetWholeAndNoPartial) {
  auto session = open(3, host("web"));
  ASSERT_TRUE(session);
  put_local(local("big.bin"), random_bytes(24 << 20, 7));
  put_remote(remote_ / "big.bin", "old remote");
  put_remote(remote_ / "big2.bin", random_bytes(24 << 20, 8));
  put_local(local("target.bin"), "old local");
  OnFirstProgress canceller;
  // cancel() returns true only if it found a transfer of pane 3 to end, so this also checks that
  // the event came while one was running.
  canceller.action = [&] { EXPECT_TRUE(flags_.cancel(3)); };
  ProgressReporter reporter(&canceller, every_time_);

  auto up = builtin_sftp_upload_path(transfer(**session, reporter), local("big.bin").string(), (remote_ / "big.bin").string());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "Transfer cancelled");
  EXPECT_EQ(read_file(remote_ / "big.bin"), "old remote");

  // With the count back at 0 the next event is the first again, and the same action cancels the
  // download.
  canceller.events = 0;
  auto down = builtin_sftp_download_path(transfer(**session, reporter), (remote_ / "big2.bin").string(),
                                         local("target.bin").string());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Transfer cancelled");
  EXPECT_EQ(read_file(local("target.bin")), "old local");
  EXPECT_FALSE(has_partials(local_.path()));
  EXPECT_FALSE(has_partials(remote_));
  EXPECT_TRUE((*session)->alive());  // a cancel leaves the session usable
}

// Cancelled once the server was asked to sync the upload beside its writes: the sync's channel is
// given back with its reply unawaited, nothing is left under either name, and the next upload of the
// session goes through whole.
TEST_F(BuiltinSftpOverSshd, ACancelWhileTheServerSyncsBesideTheWritesLeavesTheOldTargetWhole) {
  auto session = open(3, host("web"));
  ASSERT_TRUE(session);
  // The file has to be longer than the cancel point set below, one step plus 4 MiB. Three steps
  // are, as long as a step is over 2 MiB.
  const std::string data = random_bytes(3 * RemoteWriteback::kSyncStep, 13);
  put_local(local("big.bin"), data);
  put_remote(remote_ / "big.bin", "old remote");
  struct CancelPast final : bridge::EventSink {
    std::function<void()> action;
    std::uint64_t past = 0;
    std::atomic<bool> done = false;
    void emit(std::string_view, const Json& event) override {
      // Later events are past the mark too; the exchange lets only the first of them run the
      // action.
      if (event.at("current_bytes").get<std::uint64_t>() > past && !done.exchange(true)) action();
    }
    void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
  } canceller;
  canceller.past = RemoteWriteback::kSyncStep + (4 << 20);  // a sync was asked, and maybe not answered yet
  canceller.action = [&] { EXPECT_TRUE(flags_.cancel(3)); };
  ProgressReporter reporter(&canceller, every_time_);

  auto up = builtin_sftp_upload_path(transfer(**session, reporter), local("big.bin").string(), (remote_ / "big.bin").string());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "Transfer cancelled");
  // Shows that the cancel came from the byte mark, and so after the first sync step.
  EXPECT_TRUE(canceller.done);
  EXPECT_EQ(read_file(remote_ / "big.bin"), "old remote");
  EXPECT_FALSE(has_partials(remote_));
  EXPECT_TRUE((*session)->alive());

  // Without a sink nothing cancels this upload, and it must not inherit the cancel of the one
  // before, which had the same pane and flags.
  ProgressReporter quiet(nullptr, every_time_);
  auto again = builtin_sftp_upload_path(transfer(**session, quiet), local("big.bin").string(), (remote_ / "big.bin").string());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(read_file(remote_ / "big.bin") == data);
  EXPECT_FALSE(has_partials(remote_));
}

TEST_F(BuiltinSftpOverSshd, AConnectionKilledMidTransferLeavesNoTruncatedFileAndTheNextOperationReconnects) {
  auto session = open(3, host("web"));
  ASSERT_TRUE(session);
  const std::string data = random_bytes(48 << 20, 9);
  put_remote(remote_ / "big.bin", data);
  put_local(local("target.bin"), "old local");
  OnFirstProgress killer;
  killer.action = [&] {
    sshd_->kill_sessions();  // the listener stays: the next operation can connect
  };
  ProgressReporter reporter(&killer, every_time_);
  auto down = builtin_sftp_download_path(transfer(**session, reporter), (remote_ / "big.bin").string(),
                                         local("target.bin").string());
  ASSERT_FALSE(down);
  // A lost connection is reported with this prefix, unlike a cancel, whose text is "Transfer
  // cancelled".
  EXPECT_EQ(down.error().rfind("Builtin SFTP: ", 0), 0u) << down.error();
  EXPECT_EQ(read_file(local("target.bin")), "old local");
  EXPECT_FALSE(has_partials(local_.path()));
  // The main channel learns of the end when its socket closes, maybe after the transfer's channel did.
  for (int i = 0; i < 1000 && (*session)->alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 1000 rounds of 10 ms, about 10 seconds, so a session that never
  // notices the end fails here instead of hanging the test.
  EXPECT_FALSE((*session)->alive());

  ::testing::internal::CaptureStderr();
  auto again = open(3, host("web"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again) << again.error().message;
  // The dead session is still held by the first handle, so its address cannot have been reused for
  // the new one.
  EXPECT_NE(again->get(), session->get());
  EXPECT_NE(said.find("opening session"), std::string::npos) << said;
  ProgressReporter quiet(nullptr, every_time_);
  auto retry = builtin_sftp_download_path(transfer(**again, quiet), (remote_ / "big.bin").string(), local("target.bin").string());
  ASSERT_TRUE(retry) << retry.error();
  EXPECT_TRUE(read_file(local("target.bin")) == data);
}

// A session on an sshd of its own (a server option under test), with what the session needs.
struct OwnSshdSession {
  // The body runs after all members below are initialized, so it can already use known_hosts, sink
  // and sessions.
  explicit OwnSshdSession(test::SshdOptions options) : sshd(std::move(options)) {
    std::ofstream(known_hosts) << sshd.known_hosts_lines();
    const auto h = test::hop_for(sshd, "web", known_hosts);
    auto opened = sftp::open_builtin_sftp_session(sessions, {sink, broker, h, known_hosts, 1});
    // A constructor cannot use ASSERT, which returns a value-less early exit, so a failed open is
    // recorded and session stays null. Each test must check it before use.
    if (opened) session = *opened;
    else ADD_FAILURE() << opened.error().message << " " << opened.error().detail.value_or("");
  }
  // The order of the members matters: known_hosts is built from scratch and sink from broker.
  // Destruction runs backwards, so the session and its cache go before the broker and the server.
  test::Sshd sshd;
  test::TempDir scratch;
  fs::path known_hosts = scratch.path() / "known_hosts";
  connection_backend::PromptBroker broker;
  test::PromptSink sink{broker};
  BuiltinSftpSessions sessions;
  BuiltinSftpSessions::Session session;
};

TEST(BuiltinSftpOneChannel, AServerAllowingOneSessionStillFinishesLargeTransfers) {
  // sshd then refuses a second session channel on the same connection, so both transfers have to
  // make do with the first.
  OwnSshdSession own({.config_lines = {"MaxSessions 1"}});
  ASSERT_TRUE(own.session);
  auto& sshd = own.sshd;
  test::TempDir local;

  const std::string data = random_bytes(16 << 20, 11);
  std::ofstream(local.path() / "big.bin", std::ios::binary) << data;
  sftp::TransferCancelFlags flags;
  ProgressThrottle throttle;
  ProgressReporter quiet(nullptr, throttle);
  const BuiltinTransfer t{*own.session, flags, quiet, 1, 0, 1};
  const auto remote = (sshd.work_dir() / "big.bin").string();
  auto up = builtin_sftp_upload_path(t, (local.path() / "big.bin").string(), remote);
  ASSERT_TRUE(up) << up.error();
  auto down = builtin_sftp_download_path(t, remote, (local.path() / "again.bin").string());
  ASSERT_TRUE(down) << down.error();
  EXPECT_TRUE(read_file(local.path() / "again.bin") == data);
  // Even when asked for the maximum, the session has just its main channel to give.
  EXPECT_EQ(own.session->channels(sftp::BuiltinSftpSession::kMaxChannels).size(), 1u);
}

// The hostile test server as sshd's sftp subsystem: names that would leave the target are skipped and
// named, the rest arrives, and nothing at all is written outside the target.
TEST(BuiltinSftpHostileServer, NothingLandsOutsideTheTarget) {
  OwnSshdSession own({.sftp_subsystem = std::string(BQ_BINARY_DIR) + "/tests/fake_sftp_subsystem"});
  ASSERT_TRUE(own.session);
  const auto& scratch = own.scratch;
  // Neither "in" nor "r" exists yet; the download has to create both.
  const auto target = scratch.path() / "in" / "r";
  std::set<std::string> before;
  for (const auto& e : fs::recursive_directory_iterator("/etc")) before.insert(e.path().string());  // "/etc" is listed remotely

  sftp::TransferCancelFlags flags;
  ProgressThrottle throttle;
  ProgressReporter quiet(nullptr, throttle);
  auto down = builtin_sftp_download_path({*own.session, flags, quiet, 1, 0, 1}, "/r", target.string());
  // The call reports an error because names were skipped, although the files that could be stored
  // did arrive.
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Skipped remote names that cannot be local file names: ")) << down.error();
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(scratch.path())) written.insert(fs::relative(e.path(), scratch.path()).string());
  // This is the full content of the scratch directory, so a file that escaped the target into "in"
  // or beside it would show. The known_hosts entry comes from OwnSshdSession. The doubled
  // backslash is one character, which is an ordinary byte in a POSIX file name.
  EXPECT_EQ(written, (std::set<std::string>{"known_hosts", "in", "in/r", "in/r/ok.txt", "in/r/back\\slash"}));
  EXPECT_EQ(read_file(target / "ok.txt"), "fine");
  EXPECT_EQ(read_file(target / "back\\slash"), "one name here");
  std::set<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator("/etc")) after.insert(e.path().string());
  // Compares paths only: a file added to or removed from /etc would show, a changed content would
  // not.
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace bq::transfer
