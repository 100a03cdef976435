// A remote file read into a local one through the pipelined download: READs go out in batches and
// replies that follow one another are written together, so what matters is that every byte still
// lands at its place whatever the window (smaller than a batch, a batch and one, large), the number
// of clients, and the server's replies (out of order, short, the end of the file) look like.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "connection_backend/sftp/sftp_copy.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"
#include "platform/unique_fd.hpp"
#include "support/fake_sftp_server.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::sftp {
namespace {

using test::FakeServerOptions;
using test::FakeSftpServer;

TEST(DownloadCopy, EveryByteLandsAtItsPlaceWhateverTheWindowClientsAndReplies) {
  struct Row {
    const char* name;
    FakeServerOptions options;
    std::size_t size;
    std::size_t clients;
    std::size_t max_requests;
  };
  const FakeServerOptions small{.limits = true, .max_read = 1000, .max_write = 1000};
  const Row rows[] = {
      {"plain, one client", {}, 1'000'003, 1, 64},
      {"plain, three clients", {}, 1'000'003, 3, 64},
      {"empty", {}, 0, 2, 64},
      {"one byte", {}, 1, 2, 64},
      {"a window of one", small, 20'001, 1, 1},
      {"a window of two, below a batch", small, 20'001, 2, 2},
      {"a window of a batch and one", small, 20'001, 2, 5},
      {"out of order", {.limits = true, .max_read = 1000, .max_write = 1000, .reverse = true}, 50'003, 3, 16},
      {"short reads", {.limits = true, .max_read = 1000, .max_write = 1000, .short_reads = true}, 50'003, 2, 16},
      {"short reads out of order, window of three",
       {.limits = true, .max_read = 1000, .max_write = 1000, .reverse = true, .short_reads = true}, 30'007, 3, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSftpServer server(row.options);
    const std::string data = test::random_bytes(row.size, 7);
    server.add_file("/src", data);
    std::vector<std::shared_ptr<SftpClient>> clients;
    std::vector<RemoteFileRef> refs;
    for (std::size_t i = 0; i < row.clients; ++i) {
      auto client = server.connect();
      ASSERT_TRUE(client) << client.error();
      auto handle = (*client)->open("/src", open_flag::kRead);
      ASSERT_TRUE(handle);
      clients.push_back(*client);
      refs.push_back({client->get(), *handle});
    }
    test::TempDir dir;
    const auto target = dir.path() / "got";
    platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out);
    std::vector<std::uint64_t> reported;
    CopyOptions options;
    options.max_requests = row.max_requests;
    options.progress = [&](std::uint64_t done) { reported.push_back(done); };
    auto copied = download_to_fd(refs, out.get(), options);
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(*copied, data.size());
    EXPECT_TRUE(test::read_file(target) == data);
    // Progress only grows and ends at the whole file; nothing is reported for an empty one.
    EXPECT_TRUE(std::ranges::is_sorted(reported));
    EXPECT_EQ(reported.empty() ? 0 : reported.back(), data.size());
  }
}

TEST(DownloadCopy, ACancelBetweenWritesStopsTheCopy) {
  FakeSftpServer server({.limits = true, .max_read = 1000, .max_write = 1000});
  server.add_file("/src", test::random_bytes(200'000, 9));
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  auto handle = (*client)->open("/src", open_flag::kRead);
  ASSERT_TRUE(handle);
  test::TempDir dir;
  platform::UniqueFd out(::open((dir.path() / "got").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  std::atomic<bool> cancel = false;
  std::uint64_t last = 0;
  CopyOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t done) {
    last = done;
    cancel = true;
  };
  auto copied = download_to_fd({{client->get(), *handle}}, out.get(), options);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().kind, CopyError::Kind::Cancelled);
  EXPECT_GT(last, 0u);
  EXPECT_LT(last, 200'000u);  // stopped at the first write, not after the whole file
  EXPECT_TRUE((*client)->stat("/src"));  // the session goes on
}

}  // namespace
}  // namespace bq::sftp
