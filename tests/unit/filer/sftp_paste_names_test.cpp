// A server that lists names which are no names of entries ("../x", "a/b", an empty name) cannot steer a
// copy out of the folders it was asked to read and write: the folder is refused before anything of
// it is made.
#include <gtest/gtest.h>

#include "filer/paste_plan.hpp"
#include "filer/sftp_paste.hpp"
#include "support/fake_sftp_server.hpp"

namespace bq::filer {
namespace {

TEST(SftpPasteNames, AListingThatLeavesTheFolderIsRefusedBeforeAnythingIsMade) {
  for (const char* bad : {"../escape", "deeper/name", ""}) {  // "." and ".." the client drops itself
    SCOPED_TRACE(bad);
    test::FakeSftpServer server;
    server.add_dir("/src", {"a", bad});
    server.add_file("/src/a", "a");
    server.add_dir("/dst");
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    auto plan = plan_paste({"/src"}, "/dst");
    ASSERT_TRUE(plan) << plan.error();
    auto r = sftp_copy_entries(**client, *plan, "/dst", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("no name of an entry"), std::string::npos) << r.error();
    EXPECT_FALSE(server.tree().contains("/dst/src"));
    EXPECT_FALSE(server.tree().contains("/escape"));
    EXPECT_TRUE(server.tree().at("/dst").names.empty());
  }
}

}  // namespace
}  // namespace bq::filer
