// Built-in SFTP uploads to a foreign server (tinysshd, with OpenSSH's sftp-server as its subsystem),
// beside OpenSSH's `sftp put` to the same server: large uploads to new names, one after another,
// each arrives whole; a server that stops answering still ends an upload by the connection's
// keep-alives; and a cancel ends an upload that nothing else would end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "platform/spawn.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/tinysshd_fixture.hpp"
#include "support/eventually.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/builtin_sftp_transfer.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::has_partials;
using test::read_file;

// Far beyond what one of these uploads takes even on a loaded machine: an upload still running
// then has stalled for good.
constexpr auto kStalledFor = 120s;

class ForeignServerUpload : public ::testing::Test {
protected:
  void SetUp() override {
    BQ_SKIP_UNLESS_TINYSSHD();
    server_.emplace(test::TinysshOptions{.sftp = true});
    known_hosts_ = scratch_.path() / "known_hosts";
    std::ofstream(known_hosts_) << server_->known_hosts_lines();
  }

  connection_backend::ResolvedSshHost host(std::uint64_t keepalive_interval = 0) const {
    auto hop = test::peer_hop(*server_, "tiny", known_hosts_);
    hop.identity_files = {server_->client_key()};
    hop.identities_only = true;
    hop.server_alive_interval = keepalive_interval;
    hop.server_alive_count_max = 2;
    return hop;
  }
  std::expected<sftp::BuiltinSftpSessions::Session, connection_backend::SshError> open(
      const connection_backend::ResolvedSshHost& h) {
    return sftp::open_builtin_sftp_session(sessions_, {sink_, broker_, h, scratch_.path() / "default_known_hosts", kPane});
  }

  // The upload on a thread of its own, so that a stall fails the test instead of holding it.
  std::future<std::expected<void, std::string>> upload(sftp::BuiltinSftpSession& session, ProgressReporter& reporter,
                                                       const fs::path& from, const fs::path& to) {
    return std::async(std::launch::async, [&session, &reporter, this, from, to] {
      const BuiltinTransfer t{session, flags_, reporter, kPane, 0, 1};
      return builtin_sftp_upload_path(t, from.string(), to.string());
    });
  }

  // OpenSSH's own client, with the same key and known_hosts: what the built-in upload stands beside.
  platform::RunResult sftp_put(const fs::path& from, const fs::path& to) const {
    const fs::path batch = scratch_.path() / "batch";
    std::ofstream(batch) << fmt::format("put {} {}\n", from.string(), to.string());
    auto run = platform::run_capture({"sftp", "-q", "-b", batch.string(), "-P", std::to_string(server_->port()), "-i",
                                      server_->client_key().string(), "-o", "IdentitiesOnly=yes", "-o",
                                      "UserKnownHostsFile=" + known_hosts_.string(), "-o", "BatchMode=yes", "-F",
                                      "/dev/null", server_->user() + "@127.0.0.1"});
    EXPECT_TRUE(run) << run.error();
    return run ? *run : platform::RunResult{};
  }

  static constexpr std::uint32_t kPane = 5;
  std::optional<test::TinysshServer> server_;
  test::TempDir scratch_, local_;
  fs::path known_hosts_;
  connection_backend::PromptBroker broker_;
  test::PromptSink sink_{broker_};
  sftp::BuiltinSftpSessions sessions_;
  sftp::TransferCancelFlags flags_;
  ProgressThrottle every_time_{[] {
    static std::atomic<long> t = 0;
    return std::chrono::steady_clock::time_point(std::chrono::seconds(++t));
  }};
};

// Each round sends the file under a new name: the session's channels are reused from round to round,
// as a user's uploads are.
TEST_F(ForeignServerUpload, LargeUploadsToNewNamesEachArriveWholeBesideSftpPut) {
  constexpr int kRounds = 12;
  const std::string data = test::random_bytes(64 << 20, 21);
  const fs::path from = local_.path() / "big.bin";
  std::ofstream(from, std::ios::binary) << data;

  const auto put = sftp_put(from, server_->home() / "by-sftp.bin");
  ASSERT_TRUE(put.ok()) << put.err;
  EXPECT_TRUE(read_file(server_->home() / "by-sftp.bin") == data);

  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto session = open(host());  // the same session while it lives, as a user's next upload gets it
    ASSERT_TRUE(session) << session.error().message << " " << session.error().detail.value_or("");
    ProgressReporter quiet(nullptr, every_time_);
    const fs::path to = server_->home() / fmt::format("up-{}.bin", round);
    auto running = upload(**session, quiet, from, to);
    if (running.wait_for(kStalledFor) != std::future_status::ready) {
      flags_.cancel(kPane);  // a stalled upload is ended, so that the rounds after it can tell
      ADD_FAILURE() << "the upload stalled";
      ++failed;
      running.wait();
      continue;
    }
    auto done = running.get();
    if (!done) ++failed;
    EXPECT_TRUE(!done || read_file(to) == data) << "the upload arrived changed";
    EXPECT_TRUE(done) << done.error();
    std::error_code ignored;
    fs::remove(to, ignored);
  }
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(has_partials(server_->home()));
}

// The server and its sessions stop where they are: with keep-alives on, the connection ends after
// they go unanswered and the upload fails with it; nothing is renamed into place.
TEST_F(ForeignServerUpload, AServerThatStopsAnsweringEndsTheUploadByItsKeepAlives) {
  const fs::path from = local_.path() / "big.bin";
  std::ofstream(from, std::ios::binary) << test::random_bytes(256 << 20, 22);
  auto session = open(host(1));
  ASSERT_TRUE(session);
  test::OnFirstProgress stopper;
  stopper.action = [&] { server_->stop_answering(); };
  ProgressReporter reporter(&stopper, every_time_);
  auto running = upload(**session, reporter, from, server_->home() / "up.bin");
  const bool ended = running.wait_for(kStalledFor) == std::future_status::ready;
  if (!ended) flags_.cancel(kPane);
  ASSERT_TRUE(ended) << "the upload outlived its connection's keep-alives";
  const auto done = running.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("Builtin SFTP: ", 0), 0u) << done.error();
  EXPECT_NE(done.error().find("Keepalive timeout"), std::string::npos) << done.error();
  server_->resume_answering();
  EXPECT_FALSE(fs::exists(server_->home() / "up.bin"));
}

// Without keep-alives only the user can end an upload to a server that stopped: the cancel does.
TEST_F(ForeignServerUpload, ACancelEndsAnUploadToAServerThatStoppedAnswering) {
  const fs::path from = local_.path() / "big.bin";
  std::ofstream(from, std::ios::binary) << test::random_bytes(256 << 20, 23);
  auto session = open(host(0));
  ASSERT_TRUE(session);
  test::OnFirstProgress stopper;
  stopper.action = [&] { server_->stop_answering(); };
  ProgressReporter reporter(&stopper, every_time_);
  auto running = upload(**session, reporter, from, server_->home() / "up.bin");
  // Whatever the upload waits for by now (room for its writes, or their replies), nothing comes.
  ASSERT_TRUE(test::eventually([&] { return stopper.events.load() > 0; }, 60s));
  EXPECT_EQ(running.wait_for(1s), std::future_status::timeout) << "the upload ended without the cancel";
  EXPECT_TRUE(flags_.cancel(kPane));
  const bool ended = running.wait_for(kStalledFor) == std::future_status::ready;
  server_->resume_answering();
  ASSERT_TRUE(ended) << "the cancel did not end the upload";
  const auto done = running.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Transfer cancelled");
  EXPECT_FALSE(fs::exists(server_->home() / "up.bin"));
}

}  // namespace
}  // namespace bq::transfer
