// A built-in SFTP upload to a server whose disk writes slowly (a throttled loop device): the server
// takes longer than any reply limit to sync the file before its rename, and the upload waits for it
// while the connection lives, beside OpenSSH's `scp` to the same disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "platform/spawn.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/slow_disk.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/builtin_sftp_transfer.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// 16 MiB reach the device at 1 MiB/s: the sync before the rename takes some 16 s, longer than the
// 10 s a reply was once given.
constexpr std::size_t kBytes = 16 << 20;
constexpr std::size_t kDeviceRate = 1 << 20;

TEST(SlowDiskUpload, AnUploadWaitsForTheServerToSyncItBesideScp) {
  test::TempDir scratch, local;
  test::Sshd sshd;
  struct stat owner {};
  ASSERT_EQ(::stat(sshd.work_dir().c_str(), &owner), 0);
  test::SlowDisk disk(sshd.work_dir() / "slow", 64, kDeviceRate, owner.st_uid, owner.st_gid);
  if (disk.broken()) FAIL() << disk.why_not();
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  const fs::path known_hosts = scratch.path() / "known_hosts";
  std::ofstream(known_hosts) << sshd.known_hosts_lines();
  const std::string data = test::random_bytes(kBytes, 31);
  const fs::path from = local.path() / "big.bin";
  std::ofstream(from, std::ios::binary) << data;

  const auto scp = platform::run_capture({"scp", "-q", "-P", std::to_string(sshd.port()), "-i", sshd.client_key().string(),
                                          "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + known_hosts.string(),
                                          "-o", "BatchMode=yes", "-F", "/dev/null", from.string(),
                                          sshd.user() + "@127.0.0.1:" + (disk.path() / "by-scp.bin").string()});
  ASSERT_TRUE(scp);
  ASSERT_TRUE(scp->ok()) << scp->err;
  EXPECT_TRUE(read_file(disk.path() / "by-scp.bin") == data);

  connection_backend::PromptBroker broker;
  test::PromptSink sink(broker);
  sftp::BuiltinSftpSessions sessions;
  sftp::TransferCancelFlags flags;
  auto session = sftp::open_builtin_sftp_session(
      sessions, {sink, broker, test::hop_for(sshd, "slow", known_hosts), scratch.path() / "default_known_hosts", 3});
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE((*session)->client().extensions().fsync);  // the upload is synced before its rename
  ProgressThrottle throttle{[] {
    static std::atomic<long> t = 0;
    return std::chrono::steady_clock::time_point(std::chrono::seconds(++t));
  }};
  ProgressReporter quiet(nullptr, throttle);
  const BuiltinTransfer t{**session, flags, quiet, 3, 0, 1};
  const fs::path to = disk.path() / "by-builtin.bin";
  auto up = builtin_sftp_upload_path(t, from.string(), to.string());
  ASSERT_TRUE(up) << up.error();
  EXPECT_TRUE(read_file(to) == data);
  EXPECT_FALSE(test::has_partials(disk.path()));
  EXPECT_TRUE((*session)->alive());
}

}  // namespace
}  // namespace bq::transfer
