// A file copied from one place of a server to another through the program, against the test server's
// misbehaviours (replies out of order, short reads, small limits, an over-long read): every byte
// arrives where it belongs, or the copy fails and says why.
#include <gtest/gtest.h>

#include <mutex>

#include "connection_backend/sftp/sftp_copy.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"
#include "support/fake_sftp_server.hpp"
#include "support/test_files.hpp"

namespace bq::sftp {
namespace {

using test::FakeServerOptions;
using test::FakeSftpServer;

TEST(RemoteCopy, EveryByteArrivesWhateverTheServersRepliesLookLike) {
  struct Row { const char* name; FakeServerOptions options; std::size_t size; const char* error; };
  const Row rows[] = {
      {"plain", {}, 1'000'003, nullptr},
      {"empty", {}, 0, nullptr},
      {"one byte", {}, 1, nullptr},
      {"out of order", {.reverse = true}, 700'001, nullptr},
      {"short reads", {.short_reads = true}, 700'001, nullptr},
      {"short reads out of order, small limits", {.limits = true, .max_read = 1000, .max_write = 700, .reverse = true, .short_reads = true},
       50'003, nullptr},
      {"an over-long read", {.overlong_read = true}, 100'000, "Bad message"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSftpServer server(row.options);
    const std::string data = test::random_bytes(row.size, 3);
    server.add_file("/src", data);
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    auto from = (*client)->open("/src", open_flag::kRead);
    auto to = (*client)->open("/dst", open_flag::kWrite | open_flag::kCreate | open_flag::kExclusive);
    ASSERT_TRUE(from && to);
    auto copied = copy_remote_file({client->get(), *from}, {client->get(), *to}, {});
    if (row.error) {
      ASSERT_FALSE(copied);
      EXPECT_NE(copied.error().text.find(row.error), std::string::npos) << copied.error().text;
      continue;
    }
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(*copied, data.size());
    ASSERT_TRUE((*client)->close(*to));
    EXPECT_TRUE(server.tree().at("/dst").data == data);
  }
}

}  // namespace
}  // namespace bq::sftp
