// A file filled in place from a staged copy on a server that sends sizes sparingly or wrongly: the
// file ends as exactly the staged content, measured through its handles, and nothing of the old file
// changes before every check that can fail has passed.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "connection_backend/sftp/sftp_overwrite.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"
#include "support/fake_sftp_server.hpp"
#include "support/test_files.hpp"

namespace bq::sftp {
namespace {

using test::SizeAnswer;

struct Opened {
  std::string from, to;
};

Opened open_both(SftpClient& c) {
  auto from = c.open("/r/.staged", open_flag::kRead | open_flag::kWrite);
  auto to = c.open("/r/t.bin", open_flag::kWrite);
  EXPECT_TRUE(from && to);
  return {from.value_or(""), to.value_or("")};
}

TEST(OverwriteInPlace, TheFileIsExactlyTheStagedContentWhateverSizesTheServerSends) {
  const std::string fresh = test::random_bytes(300'000, 3);
  for (const std::size_t old_bytes : {std::size_t{500'000}, std::size_t{200'000}, std::size_t{0}}) {
    for (const bool sizes : {true, false}) {
      SCOPED_TRACE(fmt::format("over {} bytes, {}", old_bytes, sizes ? "sizes sent" : "no sizes"));
      test::FakeSftpServer server({.stat_size = sizes ? SizeAnswer::Honest : SizeAnswer::Omitted, .fstat_size_omitted = !sizes});
      server.add_dir("/r");
      server.add_file("/r/t.bin", std::string(old_bytes, 'o'));
      server.add_file("/r/.staged", fresh);
      auto client = server.connect();
      ASSERT_TRUE(client) << client.error();
      const auto h = open_both(**client);
      bool told = false, in_part = false;
      auto done = overwrite_in_place(**client, {h.from, h.to, fresh.size(), [&] { told = true; }, &in_part});
      ASSERT_TRUE(done) << done.error().text();
      EXPECT_TRUE(told) << "the journal was never told";
      EXPECT_FALSE(in_part);
      EXPECT_TRUE(server.tree().at("/r/t.bin").data == fresh);
    }
  }
}

// A staged copy that is not what was written (shorter, or longer) is refused before the file changes.
TEST(OverwriteInPlace, AStagedCopyOfAnotherLengthIsRefusedBeforeTheFileChanges) {
  for (const bool sizes : {true, false}) {
    for (const std::size_t claimed : {std::size_t{300'001}, std::size_t{299'999}}) {
      SCOPED_TRACE(fmt::format("{} claimed, {}", claimed, sizes ? "sizes sent" : "no sizes"));
      test::FakeSftpServer server({.stat_size = sizes ? SizeAnswer::Honest : SizeAnswer::Omitted, .fstat_size_omitted = !sizes});
      server.add_dir("/r");
      const std::string old_bytes(500'000, 'o');
      server.add_file("/r/t.bin", old_bytes);
      server.add_file("/r/.staged", std::string(300'000, 'n'));
      auto client = server.connect();
      ASSERT_TRUE(client) << client.error();
      const auto h = open_both(**client);
      bool told = false, in_part = false;
      auto done = overwrite_in_place(**client, {h.from, h.to, claimed, [&] { told = true; }, &in_part});
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().text(), "/r/t.bin: the new content changed while it was copied; nothing was written");
      EXPECT_FALSE(told);
      EXPECT_FALSE(in_part);
      EXPECT_TRUE(server.tree().at("/r/t.bin").data == old_bytes);
    }
  }
}

// The server's own copy: in steps, the result exact; denied, the bytes pass through the client; one
// that stops short and answers OK while the file grows leaves the old file whole and says why.
TEST(OverwriteInPlace, TheServersCopyIsUsedInStepsAndItsShortAnswersAreCaught) {
  using test::CopyData;
  const std::string fresh = test::random_bytes(20 << 20, 5);
  struct Row {
    CopyData copy;
    std::size_t old_bytes;
    bool whole;
  };
  const Row rows[] = {{CopyData::Served, 30 << 20, true}, {CopyData::Served, 10 << 20, true},
                      {CopyData::Refused, 10 << 20, true}, {CopyData::StopsShort, 10 << 20, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("copy-data {}, over {} bytes", static_cast<int>(row.copy), row.old_bytes));
    test::FakeSftpServer server({.copy_data = row.copy});
    server.add_dir("/r");
    const std::string old_bytes(row.old_bytes, 'o');
    server.add_file("/r/t.bin", old_bytes);
    server.add_file("/r/.staged", fresh);
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    const auto h = open_both(**client);
    bool in_part = false;
    auto done = overwrite_in_place(**client, {h.from, h.to, fresh.size(), {}, &in_part});
    EXPECT_GE(server.copy_requests(), 1);
    if (row.whole) {
      ASSERT_TRUE(done) << done.error().text();
      EXPECT_TRUE(server.tree().at("/r/t.bin").data == fresh);
      if (row.copy == CopyData::Served) EXPECT_GE(server.copy_requests(), 2) << "one request for the whole file";
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().text(), "/r/t.bin: No space left on device");
      EXPECT_FALSE(in_part);
      EXPECT_TRUE(server.tree().at("/r/t.bin").data == old_bytes) << "the old file changed";
    }
  }
}

}  // namespace
}  // namespace bq::sftp
