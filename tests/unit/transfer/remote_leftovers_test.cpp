// The list of temporaries left on servers: a temporary held by a transfer of this process is on the
// list from the start (another run of the program, reading the same file, sees it), but a sweep of
// this process passes it by until the hold ends; done() takes it off the list.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_env.hpp"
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

}  // namespace
}  // namespace bq::transfer
