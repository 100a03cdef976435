/*
 * Lists real folders on this machine and checks names, order, kinds, sizes, times and owners
 * against what was put there. Each test fills its own temporary folder and reads it through the
 * one listing function. Folders that are missing or cannot be read still give a listing, with the
 * reason in its error field, so the tests look at that field apart from the call's own success.
 * Some checks depend on the user running them, because root may change owners and ignores access
 * rights.
 */
#include "filer/local_list_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/messages.hpp"
#include "support/test_env.hpp"
#include "support/rerun_test.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

// Sets access and modification time alike; with the no-follow flag a link would get the time
// itself, not its target. A failed ASSERT returns from this helper only, so the calling test goes
// on.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The pointer leads into the listing's own entries, so the listing must outlive it. Null when the
// name is absent; names are compared in their shown form, after bad bytes have been replaced.
const FileEntry* find(const DirListing& l, std::string_view name) {
  for (const auto& e : l.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST(LocalListDir, HostileNamesKindsSizesAndOrder) {
  test::TempDir dir;
  const auto& d = dir.path();
  write_file(d / "zeta.txt", "12345");
  write_file(d / "Gamma.txt", "");
  fs::create_directory(d / "alpha");
  fs::create_directory(d / "Beta");
  fs::create_directory(d / ".ssh");
  write_file(d / " lead", "a");
  write_file(d / "trail ", "ab");
  write_file(d / "new\nline", "abc");
  // The literal is split because "b" is a hex digit and would be drawn into the \xff escape.
  write_file(d / "bad\xff" "byte", "abcd");
  fs::create_symlink("alpha", d / "to-alpha");
  fs::create_symlink("gone", d / "broken");
  fs::create_symlink("zeta.txt", d / "to-zeta");

  auto listing = local_list_dir_impl(d.string());
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(listing->path, d.string());
  EXPECT_EQ(listing->error, std::nullopt);
  std::vector<std::string> names;
  for (const auto& e : listing->entries) names.push_back(e.name);
  // Folders come first, and the link to a folder counts as one. Within each group names are
  // ordered by byte value, so upper case comes before lower case ("Beta" before "alpha") and a
  // leading space before both.
  const std::vector<std::string> want = {".ssh", "Beta", "alpha", "to-alpha", " lead", "Gamma.txt",
                                         "bad\xEF\xBF\xBD" "byte", "broken", "new\nline", "to-zeta", "trail ", "zeta.txt"};
  EXPECT_EQ(names, want);

  // A link takes its kind from its target: to-alpha is a folder and a link at once, and has size 0
  // like a folder. With no target to ask, `broken` is a non-folder with the size of the link
  // itself, the 4 bytes of "gone".
  const auto* link_dir = find(*listing, "to-alpha");
  ASSERT_NE(link_dir, nullptr);
  EXPECT_TRUE(link_dir->is_dir);
  EXPECT_TRUE(link_dir->is_symlink);
  EXPECT_EQ(link_dir->size, 0u);
  const auto* broken = find(*listing, "broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(broken->is_dir);
  EXPECT_TRUE(broken->is_symlink);
  EXPECT_EQ(broken->size, 4u) << "the link's own size";
  const auto* file = find(*listing, "zeta.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 5u);
  EXPECT_FALSE(file->is_symlink);
  // Modes and owners as `ls -l` shows them, so the properties dialog can change them.
  ::lchown((d / "zeta.txt").c_str(), 4242424, 4242425);  // before the mode: a change of owner clears set-user-id
  ::chmod((d / "zeta.txt").c_str(), 04751);
  auto again = local_list_dir_impl(d.string());
  ASSERT_TRUE(again.has_value());
  const auto* changed = find(*again, "zeta.txt");
  ASSERT_NE(changed, nullptr);
  // 04751 read digit by digit: 7 with set-user-id gives "rws", 5 gives "r-x" and 1 gives "--x".
  EXPECT_EQ(changed->attributes, "-rwsr-x--x");
  // Only root may give a file to another user. For others the change of owner above fails, its
  // result is not looked at, and the ids would be the user's own.
  if (::geteuid() == 0) {
    EXPECT_EQ(changed->owner, "4242424") << "an id without a name shows as its number";
    EXPECT_EQ(changed->group, "4242425");
  }
  EXPECT_EQ(find(*again, "Beta")->attributes.value_or("").substr(0, 1), "d");
  EXPECT_EQ(find(*again, "broken")->attributes.value_or("").substr(0, 1), "l");
}

TEST(LocalListDir, TimesAreUtcAndOldDatesDoNotFailTheListing) {
  test::TempDir dir;
  write_file(dir.path() / "recent", "x");
  write_file(dir.path() / "ancient", "x");
  set_mtime(dir.path() / "recent", 1709647629);  // 2024-03-05 14:07:09 UTC
  set_mtime(dir.path() / "ancient", -1);         // one second before 1970
  // Tokyo is nine hours ahead of UTC, so a listing that used local time would show 23:07:09 for
  // the first file instead of 14:07:09.
  test::ScopedEnv tz("TZ", "Asia/Tokyo");
  auto listing = local_list_dir_impl(dir.path().string());
  ASSERT_TRUE(listing.has_value()) << listing.error();
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(find(*listing, "recent")->modified, "2024-03-05 14:07:09");
  EXPECT_EQ(find(*listing, "ancient")->modified, "1969-12-31 23:59:59");
  // A birth time when the file system keeps one, else "-"; never a made-up value.
  const auto& created = find(*listing, "recent")->created;
  // 19 is the length of "2024-03-05 14:07:09". The exact value cannot be compared, since the birth
  // time is the moment of the test run.
  EXPECT_TRUE(created == "-" || created.size() == 19u) << created;
}

TEST(LocalListDir, HomeAndMissingDirectories) {
  test::TempDir home;
  fs::create_directory(home.path() / "Docs");
  write_file(home.path() / "Docs" / "a", "");
  write_file(home.path() / "file", "");
  test::ScopedEnv env("HOME", home.path().c_str());

  auto tilde = local_list_dir_impl("~");
  ASSERT_TRUE(tilde.has_value());
  // The listing reports the expanded path, not "~", so a caller can build paths of entries from
  // it.
  EXPECT_EQ(tilde->path, home.path().string());
  EXPECT_EQ(tilde->entries.size(), 2u);

  auto sub = local_list_dir_impl("~/Docs");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->path, (home.path() / "Docs").string());
  ASSERT_EQ(sub->entries.size(), 1u);

  // The call succeeds and the problem is in the listing's error, with the requested path kept. A
  // plain file gets the same answer as a path that does not exist.
  for (const auto& missing : {(home.path() / "nope").string(), (home.path() / "file").string()}) {
    auto l = local_list_dir_impl(missing);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->error, "Directory does not exist");
    EXPECT_TRUE(l->entries.empty());
    EXPECT_EQ(l->path, missing);
  }

  // An empty folder must differ from an unreadable one: both have no entries, but only the
  // unreadable one has an error.
  fs::create_directory(home.path() / "empty");
  auto empty = local_list_dir_impl((home.path() / "empty").string());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->error, std::nullopt);
}

// Folders the user may not fully read: each says why, and nothing that is there is left out. Under
// root the cases run again as an unprivileged user, since access rights do not bind root.
TEST(LocalListDir, FoldersThatCannotBeFullyReadSayWhyAndLoseNoName) {
  if (test::ran_unprivileged()) return;
  const std::string denied = "Permission denied (os error 13)";
  struct Case {
    const char* name;
    mode_t outer_mode;
    const char* listed;  // below the scratch folder
    std::string error;
    std::vector<std::string> names;
  };
  // Reading a folder's names needs its read bit, while looking at what is in it needs its execute
  // bit. 0644 has only the first, so both names appear and the message counts 2 entries that could
  // not be examined. 0311 has only the second, so there are no names at all. The names are given
  // in listing order, which puts the folder `inner` ahead of "a.txt".
  const Case cases[] = {
      // Readable but not searchable (0644): the names are there, what they are is not.
      {"read but not entered", 0644, "outer", base::text(base::Msg::EntriesUnreadable, 2, denied), {"inner", "a.txt"}},
      {"entered but not read", 0311, "outer", denied, {}},
      {"nothing at all", 0, "outer", denied, {}},
      // A folder that is there, behind one that cannot be entered, is not "missing".
      {"behind a folder that cannot be entered", 0644, "outer/inner", denied, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto outer = dir.path() / "outer";
    fs::create_directories(outer / "inner");
    write_file(outer / "a.txt", "abc");
    write_file(outer / "inner" / "b", "");
    ASSERT_EQ(::chmod(outer.c_str(), c.outer_mode), 0);
    // The folder's mode is restored right after this call and before any check, so that a failing
    // ASSERT does not leave behind a folder that cannot be cleaned up.
    auto l = local_list_dir_impl((dir.path() / c.listed).string());
    ::chmod(outer.c_str(), 0700);
    ASSERT_TRUE(l.has_value()) << l.error();
    EXPECT_EQ(l->error, c.error);
    std::vector<std::string> names;
    for (const auto& e : l->entries) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    for (const auto& e : l->entries) {
      // The details could not be read, so "?" stands in for the mode and the owner stays empty; a
      // default mode would look like a real one.
      EXPECT_EQ(e.attributes, "?") << e.name << ": shown as known";
      EXPECT_EQ(e.owner, std::nullopt) << e.name;
    }
    if (const auto* inner = find(*l, "inner")) EXPECT_TRUE(inner->is_dir) << "the enumeration says it is a folder";
  }
}

}  // namespace
}  // namespace bq::filer
