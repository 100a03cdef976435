// How many channels a file is spread over: by its size and by the session's round trip, measured from
// the server's quickest answer. A short round trip leaves a download on one channel and an upload on
// two; a long one spreads both as far as the size allows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "connection_backend/sftp/builtin_sftp_session.hpp"
#include "support/fake_sftp_server.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "transfer/builtin_sftp_transfer.hpp"

namespace bq::transfer {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;
constexpr auto kUnmeasured = Duration::max();

TEST(StripeChannels, BySizeAndRoundTrip) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    const char* name;
    std::uint64_t size;
    Duration round_trip;
    std::size_t download, upload;
  };
  const Case cases[] = {
      {"a small file stays on one channel", kStripeFrom - 1, 50ms, 1, 1},
      {"loopback: a download on one, an upload on two", 1024 * MiB, 200us, 1, 2},
      {"a fast LAN still fits one channel's window", 1024 * MiB, 1ms, 1, 2},
      {"a few milliseconds: a channel per 1.28 ms", 1024 * MiB, 5ms, 4, 4},
      {"a long round trip: as many as the size allows", 9 * MiB, 50ms, 3, 3},
      {"nothing measured yet: as many as the size allows", 9 * MiB, kUnmeasured, 3, 3},
      {"the size's own cap", 4096 * MiB, 500ms, 64, 64},
      {"a clock that went nowhere counts as a short round trip", 1024 * MiB, 0ns, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stripe_channels(c.size, c.round_trip, StripeFor::Download), c.download);
    EXPECT_EQ(stripe_channels(c.size, c.round_trip, StripeFor::Upload), c.upload);
  }
}

TEST(StripeChannels, TheShortestRoundTripComesFromTheServersAnswers) {
  test::FakeSftpServer server({.reply_delay = 30ms});
  server.add_file("/f", "x");
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ((*client)->shortest_round_trip(), kUnmeasured);  // the version exchange is no request
  ASSERT_TRUE((*client)->stat("/f"));
  EXPECT_GE((*client)->shortest_round_trip(), 30ms);
  EXPECT_LT((*client)->shortest_round_trip(), kUnmeasured);
}

// A session over the test server whose extra channels are more connections to it, counted.
struct StripedSession {
  explicit StripedSession(std::chrono::milliseconds round_trip)
      : server({.limits = true, .max_read = 255 * 1024, .max_write = 255 * 1024, .reply_delay = round_trip}) {}
  sftp::BuiltinSftpSession& open() {
    auto primary = server.connect();
    EXPECT_TRUE(primary) << primary.error();
    session = std::make_unique<sftp::BuiltinSftpSession>("web", *primary, [this] {
      ++opened;
      return server.connect();
    });
    return *session;
  }
  // Both ways over the session: the server's /big.bin (`data`) down, then back up as /again.bin.
  void round_trip_transfers(const std::string& data, int opened_by_download, int opened_by_upload) {
    server.add_file("/big.bin", data);
    auto& s = open();
    test::TempDir dir;
    sftp::TransferCancelFlags flags;
    ProgressThrottle throttle;
    ProgressReporter quiet(nullptr, throttle);
    const BuiltinTransfer t{s, flags, quiet, 1, 0, 1};
    const auto local = dir.path() / "big.bin";
    auto down = builtin_sftp_download_path(t, "/big.bin", local.string());
    ASSERT_TRUE(down) << down.error();
    EXPECT_EQ(opened, opened_by_download);  // extra channels, beside the session's first
    EXPECT_TRUE(test::read_file(local) == data);
    auto up = builtin_sftp_upload_path(t, local.string(), "/again.bin");
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(opened, opened_by_download + opened_by_upload);  // the session keeps what it opened
    EXPECT_TRUE(server.tree().at("/again.bin").data == data);
  }
  test::FakeSftpServer server;
  int opened = 0;
  std::unique_ptr<sftp::BuiltinSftpSession> session;
};

TEST(StripeChannels, TransfersTakeTheChannelsTheSessionsRoundTripAsks) {
  // A 9 MiB download goes over three channels and the upload after it finds them open.
  StripedSession(20ms).round_trip_transfers(test::random_bytes(9 << 20, 5), 2, 0);
}

// Answered at once, the same file's download stays on the session's first channel and only the upload
// opens a second.
TEST(StripeChannels, AShortRoundTripKeepsADownloadOnOneChannel) {
  StripedSession(0ms).round_trip_transfers(test::random_bytes(9 << 20, 6), 0, 1);
}

}  // namespace
}  // namespace bq::transfer
