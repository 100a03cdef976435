// A server may list without end, trickle its answers or never answer: listings stop at their bounds
// with a clear error, and a stopped pane's waits end at once while its connection stays sound.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "connection_backend/sftp/api.hpp"
#include "support/eventually.hpp"
#include "support/fake_sftp_server.hpp"

namespace bq::sftp {
namespace {

using namespace std::chrono_literals;
using test::FakeServerOptions;
using test::FakeSftpServer;
using test::eventually;
using Clock = std::chrono::steady_clock;

TEST(ListingBounds, AListingPastEitherBoundIsRefused) {
  struct Case {
    const char* name;
    FakeServerOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"one long name per answer", {.endless_name_bytes = 250'000},
       "Limit exceeded: the folder /r lists more than 64 MiB of names; the listing is refused"},
      {"short names without end", {.endless_entries = 1'000},
       "Limit exceeded: the folder /r lists more than 1000000 entries; the listing is refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSftpServer server(c.options);
    server.add_dir("/r");
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    auto listing = (*client)->read_dir("/r");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind, SftpError::Kind::Limit);
    EXPECT_EQ(listing.error().text(), c.error);
    // Refused, not broken: the session answers the next request.
    EXPECT_TRUE((*client)->stat("/r")) << "the session went down with the listing";
  }
}

TEST(ListingBounds, CountsEntriesAndNameBytesAcrossAnswers) {
  ListingBounds bounds("/x");
  std::vector<NameEntry> batch(1000);
  for (auto& e : batch) e.name = std::string(64, 'n');
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(bounds.take(batch)) << "refused after " << i << " answers";
  // Exactly the bound in entries (64,000,000 bytes of names) still passes; one more entry does not.
  EXPECT_FALSE(bounds.take({NameEntry{"one more", "", {}}}));

  ListingBounds bytes("/y");
  EXPECT_TRUE(bytes.take({NameEntry{std::string(kMaxListingNameBytes - 10, 'n'), "0123456789", {}}}));
  EXPECT_FALSE(bytes.take({NameEntry{"z", "", {}}}));
}

// A listing answered one name every 5 s, stopped by its pane's cancel: the wait ends at once, the
// answer that comes later is dropped, and the connection serves the next request.
TEST(StoppedWaits, ACancelEndsTheWaitAndKeepsTheConnection) {
  FakeSftpServer server({.readdir_delay = 5s});
  server.add_dir("/r");
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  TransferCancelFlags flags;
  auto listing = std::async(std::launch::async, [&] {
    const PaneWorkScope work(flags, 7);
    return (*client)->read_dir("/r");
  });
  ASSERT_TRUE(eventually([&] { return server.readdir_requests() >= 1; }, 5s));
  const auto cancelled_at = Clock::now();
  ASSERT_TRUE(flags.cancel(7));
  ASSERT_EQ(listing.wait_for(1s), std::future_status::ready) << "the wait went on after the cancel";
  EXPECT_LT(Clock::now() - cancelled_at, 1s);
  auto result = listing.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Cancelled");
  // The late answer to the given-up READDIR must not break the session: this STAT is answered after it.
  auto attrs = (*client)->stat("/r");
  EXPECT_TRUE(attrs) << attrs.error().text();
  EXPECT_TRUE((*client)->alive());
}

// Work that began after the cancel starts no request; work outside a scope, and a clean-up inside
// one, is not stopped.
TEST(StoppedWaits, AStoppedScopeSendsNothingButItsCleanUp) {
  FakeSftpServer server;
  server.add_dir("/r");
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  TransferCancelFlags flags;
  const PaneWorkScope work(flags, 3);
  ASSERT_TRUE(flags.cancel(3));
  EXPECT_TRUE(work.stopped());
  auto stopped = (*client)->opendir("/r");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, SftpError::Kind::Cancelled);
  {
    const PaneWorkScope::CleanUp tidy;
    EXPECT_TRUE((*client)->stat("/r"));
  }
  EXPECT_FALSE((*client)->stat("/r"));
  EXPECT_EQ(server.readdir_requests(), 0);
}

TEST(StoppedWaits, AServerThatNeverSendsItsVersionIsLeftAtTheDeadlineOrTheStop) {
  FakeSftpServer server({.no_version = true});
  const auto started = Clock::now();
  auto timed_out = server.connect({.version_timeout = 300ms});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Timeout");
  EXPECT_LT(Clock::now() - started, 5s);

  TransferCancelFlags flags;
  auto stopped = std::async(std::launch::async, [&] {
    const PaneWorkScope work(flags, 9);
    return server.connect();  // the default deadline: 10 s
  });
  ASSERT_TRUE(eventually([&] { return flags.count(9) == 1; }, 5s));
  flags.cancel(9);
  ASSERT_EQ(stopped.wait_for(2s), std::future_status::ready) << "the version wait went on after the cancel";
  auto result = stopped.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled");
}

}  // namespace
}  // namespace bq::sftp
