/*
 * Pins the text a file listing shows for modes, times and owners, and how SFTP-style attributes
 * become a file entry. Two mode formats are covered, a plain one and one like `ls -l`, and they
 * differ in the special bits. Times are checked at the edges of their ranges. The entry test then
 * checks that the same formats, and a fallback for each absent attribute, reach the finished
 * entry.
 */
#include <sys/stat.h>

#include "filer/entry_format.hpp"

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

// The plain form ignores set-user-id and sticky bits: 0104755 reads the same as 0100755. Only
// folders and links get a type letter here.
TEST(EntryFormat, Permissions) {
  struct Case { std::uint32_t mode; const char* text; };
  const Case cases[] = {
      {0100644, "-rw-r--r--"}, {0040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"},
      {0104755, "-rwxr-xr-x"}, {0060660, "-rw-rw----"}, {0041777, "drwxrwxrwx"}, {0, "----------"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_permissions(c.mode), c.text) << std::oct << c.mode;
}

// 86399 is the last second of the first day, and "23:59" shows that seconds are cut off, not
// rounded. 4294967295 is the largest unsigned 32-bit value. Before 1970 the division into days
// must round down: -1 is second 86399 of the day before, not a negative time on 1 January.
TEST(EntryFormat, Times) {
  EXPECT_EQ(format_mtime(0u), "1970-01-01 00:00");
  EXPECT_EQ(format_mtime(86399u), "1970-01-01 23:59");
  EXPECT_EQ(format_mtime(4294967295u), "2106-02-07 06:28");
  EXPECT_EQ(format_mtime(std::nullopt), "-");
  EXPECT_EQ(format_utc_seconds(1709647629), "2024-03-05 14:07:09");
  EXPECT_EQ(format_utc_seconds(951782400), "2000-02-29 00:00:00");
  EXPECT_EQ(format_utc_seconds(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(format_utc_seconds(-86400LL * 365), "1969-01-01 00:00:00");
  EXPECT_EQ(format_utc_seconds(-2208988800LL), "1900-01-01 00:00:00");
}

TEST(EntryFormat, BuiltinEntries) {
  const auto none = builtin_entry_to_file_entry("a", {});
  EXPECT_FALSE(none.is_dir);
  EXPECT_FALSE(none.is_symlink);
  EXPECT_EQ(none.attributes, std::nullopt);
  EXPECT_EQ(none.owner, std::nullopt);
  EXPECT_EQ(none.group, std::nullopt);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.created, "-");
  EXPECT_EQ(none.modified, "-");

  EXPECT_TRUE(builtin_entry_to_file_entry("b", {.permissions = 0060660}).is_dir);
  const auto link = builtin_entry_to_file_entry("l", {.permissions = 0120777});
  EXPECT_TRUE(link.is_symlink);
  EXPECT_FALSE(builtin_entry_to_file_entry("f", {.permissions = 0100644}).is_symlink);

  // Without names the numeric ids are shown as decimal text; where names are given, as below, they
  // win over the ids.
  const auto ids = builtin_entry_to_file_entry("c", {.size = 5, .uid = 1000, .gid = 50, .mtime = 86399});
  EXPECT_EQ(ids.owner, "1000");
  EXPECT_EQ(ids.group, "50");
  EXPECT_EQ(ids.size, 5u);
  EXPECT_EQ(ids.modified, "1970-01-01 23:59");
  const auto names = builtin_entry_to_file_entry("d", {.uid = 1000, .user = "alice", .gid = 50, .group = "staff"});
  EXPECT_EQ(names.owner, "alice");
  EXPECT_EQ(names.group, "staff");
  // 0xff can never occur in UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(builtin_entry_to_file_entry("bad\xff", {}).name, "bad\xEF\xBF\xBD");
}

// A special bit takes the place of the execute letter, lower case if execute is set too and upper
// case if not: 04755 gives "rws" but 04644 gives "rwS", and 01777 ends in "t" but 01770 in "T".
TEST(EntryFormat, LsModeShowsTheSpecialBits) {
  struct Case { std::uint32_t mode; const char* text; };
  const Case cases[] = {
      {S_IFREG | 0644, "-rw-r--r--"}, {S_IFDIR | 01777, "drwxrwxrwt"}, {S_IFDIR | 01770, "drwxrwx--T"},
      {S_IFREG | 04755, "-rwsr-xr-x"}, {S_IFREG | 04644, "-rwSr--r--"}, {S_IFREG | 02710, "-rwx--s---"},
      {S_IFREG | 02700, "-rwx--S---"}, {S_IFLNK | 0777, "lrwxrwxrwx"},  {S_IFIFO | 0600, "prw-------"},
      {S_IFSOCK | 0755, "srwxr-xr-x"}, {S_IFCHR | 0620, "crw--w----"},  {S_IFREG | 07777, "-rwsrwsrwt"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ls_mode(c.mode), c.text) << std::oct << c.mode;
}

}  // namespace
}  // namespace bq::filer
