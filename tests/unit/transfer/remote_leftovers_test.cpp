// The list of temporaries left on servers: a temporary held by a transfer of this process is on the
// list from the start (another run of the program, reading the same file, sees it), but a sweep of
// this process passes it by until the hold ends; done() takes it off the list.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "support/fake_sftp_server.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "transfer/remote_leftovers.hpp"

namespace bq::transfer {
namespace {

using Paths = std::vector<std::string>;

TEST(RemoteLeftovers, AHeldTemporaryIsListedForLaterRunsButNotSweptByThisOne) {
  test::TempDir dir;
  const auto file = dir.path() / "config" / "remote-temporaries.json";
  RemoteLeftovers leftovers(file);
  leftovers.remember("web", "/r/.old");
  {
    HeldTemporary held(&leftovers, "web", "/r/.part");
    EXPECT_EQ(RemoteLeftovers(file).on("web"), (Paths{"/r/.old", "/r/.part"})) << "what a later run reads";
    EXPECT_EQ(leftovers.on("web"), Paths{"/r/.old"}) << "held here: no sweep of ours takes it";
    EXPECT_TRUE(leftovers.on("other").empty());
  }
  // The hold ended without done(): the transfer could not remove it, so it stays for a sweep.
  EXPECT_EQ(leftovers.on("web"), (Paths{"/r/.old", "/r/.part"}));

  {
    HeldTemporary held(&leftovers, "web", "/r/.next");
    held.done();
    EXPECT_EQ(RemoteLeftovers(file).on("web"), (Paths{"/r/.old", "/r/.part"}));
  }
  EXPECT_EQ(leftovers.on("web"), (Paths{"/r/.old", "/r/.part"}));
}

TEST(RemoteLeftovers, TwoHoldsOfOnePathEndOneByOne) {
  test::TempDir dir;
  const auto file = dir.path() / "remote-temporaries.json";
  RemoteLeftovers leftovers(file);
  HeldTemporary first(&leftovers, "web", "/r/.part");
  {
    HeldTemporary second(&leftovers, "web", "/r/.part");
  }
  EXPECT_TRUE(leftovers.on("web").empty()) << "still held by the first";
  EXPECT_EQ(RemoteLeftovers(file).on("web"), Paths{"/r/.part"});
  first.done();
  EXPECT_TRUE(RemoteLeftovers(file).on("web").empty());
  HeldTemporary none(nullptr, "web", "/r/.x");  // no list: nothing kept, nothing fails
  none.done();
}

// A complete staged copy is on the disk the moment it is marked, for any later run; entries written
// before that field existed, or with only part of it, stay plain leftovers.
TEST(RemoteLeftovers, ACompleteCopyIsRecordedDurablyAndOldEntriesStayPlain) {
  test::TempDir dir;
  const auto file = dir.path() / "remote-temporaries.json";
  ASSERT_TRUE(platform::write_file_atomically(
      file, R"([{"host":"web","path":"/r/.old"},{"host":"web","path":"/r/.half","target":"/r/t","complete":true},)"
            R"({"host":"web","path":"/r/.odd","target":"/r/t","size":-1,"complete":true}])",
      {}));
  RemoteLeftovers leftovers(file);
  {
    HeldTemporary held(&leftovers, "web", "/r/.part");
    held.mark_complete("/r/t.bin", 300000);
  }
  const auto later = RemoteLeftovers(file).entries_on("web");
  ASSERT_EQ(later.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(later[i].complete) << later[i].path;
  EXPECT_EQ(later[3].path, "/r/.part");
  EXPECT_TRUE(later[3].complete);
  EXPECT_EQ(later[3].target, "/r/t.bin");
  EXPECT_EQ(later[3].size, 300000u);
  leftovers.unmark("web", "/r/.part");
  EXPECT_FALSE(RemoteLeftovers(file).entries_on("web")[3].complete) << "a fill that failed untouched has nothing to finish";
  leftovers.forget("web", "/r/.part");
  EXPECT_EQ(RemoteLeftovers(file).on("web"), (Paths{"/r/.old", "/r/.half", "/r/.odd"}));
}

// The next connection finishes a write that a kill cut short, from its complete staged copy, then
// removes the copy; a copy that is gone is said in words, once; plain leftovers go.
TEST(RemoteLeftovers, TheNextConnectionFinishesAFillFromItsCompleteCopy) {
  const std::string fresh(300000, 'n'), mixed = std::string(100000, 'n') + std::string(400000, 'o');
  for (const bool sizes : {true, false}) {
    SCOPED_TRACE(sizes ? "sizes given" : "no sizes");
    test::FakeSftpServer server(
        {.stat_size = sizes ? test::SizeAnswer::Honest : test::SizeAnswer::Omitted, .fstat_size_omitted = !sizes});
    server.add_dir("/r");
    server.add_file("/r/t.bin", mixed);
    server.add_file("/r/.part", fresh);
    server.add_file("/r/.plain", "x");
    server.add_file("/r/u.bin", "old u");
    auto client = server.connect();
    ASSERT_TRUE(client) << client.error();
    RemoteLeftovers leftovers("");
    leftovers.remember("web", "/r/.plain");
    leftovers.mark_complete("web", "/r/.part", "/r/t.bin", fresh.size());
    leftovers.mark_complete("web", "/r/.gone", "/r/u.bin", 10);
    const auto words = sweep_leftovers(leftovers, "web", **client);
    EXPECT_EQ(server.tree().at("/r/t.bin").data, fresh);
    EXPECT_FALSE(server.tree().contains("/r/.part"));
    EXPECT_FALSE(server.tree().contains("/r/.plain"));
    EXPECT_EQ(server.tree().at("/r/u.bin").data, "old u");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], "/r/u.bin: the file was written over only in part, and its new copy /r/.gone is gone");
    EXPECT_TRUE(leftovers.on("web").empty()) << "nothing is left to finish the fill from";
  }
}

// Once a fill has ended, its copy is no journal, whether or not it could be removed: a later
// connection removes what is left, and never fills the file again from it over what the file became.
TEST(RemoteLeftovers, ACopyThatOutlivesItsFillIsOnlyALeftover) {
  const std::string fresh(300000, 'n'), mixed = std::string(100000, 'n') + std::string(400000, 'o');
  test::FakeSftpServer server({.refuse_remove = true});
  server.add_dir("/r");
  server.add_file("/r/t.bin", mixed);
  server.add_file("/r/.part", fresh);
  server.add_file("/r/u.bin", "the user's later edit");
  server.add_file("/r/.held", fresh);
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  RemoteLeftovers leftovers("");
  leftovers.mark_complete("web", "/r/.part", "/r/t.bin", fresh.size());
  EXPECT_TRUE(sweep_leftovers(leftovers, "web", **client).empty());
  EXPECT_TRUE(server.tree().at("/r/t.bin").data == fresh);
  ASSERT_TRUE(server.tree().contains("/r/.part")) << "the server refuses every remove";
  {
    // A live write over u.bin whose copy could not be removed once the fill was done.
    HeldTemporary held(&leftovers, "web", "/r/.held");
    held.mark_complete("/r/u.bin", fresh.size());
    held.drop(**client);
  }
  for (const auto& e : leftovers.entries_on("web")) EXPECT_FALSE(e.complete) << e.path;
  server.tree().at("/r/t.bin").data = "the user's later edit";
  EXPECT_TRUE(sweep_leftovers(leftovers, "web", **client).empty());
  EXPECT_TRUE(server.tree().at("/r/t.bin").data == "the user's later edit") << "filled again from a spent copy";
  EXPECT_TRUE(server.tree().at("/r/u.bin").data == "the user's later edit") << "filled from a dropped copy";
  EXPECT_EQ(leftovers.on("web"), (Paths{"/r/.part", "/r/.held"})) << "kept to be removed later";
}

// A copy the SSH-commands route kept is decided by an identity only that route can check: an SFTP
// sweep of the same host fills nothing through it (the target may be another account's link by now)
// and leaves it, its record and its stage folder whole; the SFTP route's own leftovers still go.
TEST(RemoteLeftovers, AnSftpSweepLeavesACopyTheShellRouteKeptToThatRoute) {
  test::TempDir dir;
  const auto file = dir.path() / "remote-temporaries.json";
  const std::string fresh(300000, 'n'), mixed = std::string(100000, 'n') + std::string(400000, 'o');
  test::FakeSftpServer server;
  server.add_dir("/r");
  server.add_dir("/r/.stage");
  server.add_file("/r/t.bin", mixed);
  server.add_file("/r/.stage/entry", fresh);
  server.add_file("/r/.stage/decided", "2049:12\n");
  server.add_file("/r/.plain", "x");
  auto client = server.connect();
  ASSERT_TRUE(client) << client.error();
  RemoteLeftovers leftovers(file);
  leftovers.remember("web", "/r/.stage");
  leftovers.mark_complete("web", "/r/.stage/entry", "/r/t.bin", fresh.size(), true);
  leftovers.remember("web", "/r/.plain");
  const auto later = RemoteLeftovers(file).entries_on("web");
  ASSERT_EQ(later.size(), 3u);
  EXPECT_TRUE(later[1].complete && later[1].over_shell) << "the route is on the disk for a later run";
  EXPECT_TRUE(sweep_leftovers(leftovers, "web", **client).empty());
  EXPECT_TRUE(server.tree().at("/r/t.bin").data == mixed) << "filled through a target nothing checked";
  ASSERT_TRUE(server.tree().contains("/r/.stage/entry") && server.tree().contains("/r/.stage/decided"))
      << "the stage of the only whole new copy was removed";
  EXPECT_TRUE(server.tree().at("/r/.stage/entry").data == fresh);
  EXPECT_FALSE(server.tree().contains("/r/.plain"));
  EXPECT_EQ(leftovers.on("web"), (Paths{"/r/.stage", "/r/.stage/entry"}));
}

}  // namespace
}  // namespace bq::transfer
