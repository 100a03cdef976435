/*
 * Turns raw attributes into the texts a listing shows. Both time formats share one calendar
 * conversion done in plain integer arithmetic, so the result depends on neither the time zone nor
 * the locale. The two mode formats differ in how many file types they name and in whether the
 * special bits show.
 */
#include "filer/entry_format.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "filer/text.hpp"

namespace bq::filer {
namespace {

struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (the well-known civil-from-days method); works
// on either side of 1970.
CivilTime civil_from_seconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Division truncates toward zero, so a negative remainder borrows a day: -1 becomes day -1 with
  // 86399 seconds, which is 1969-12-31 23:59:59.
  if (rem < 0) rem += 86400, --days;
  // Moves day 0 to 0000-03-01. Years then start in March and a leap day falls at the end. Day
  // 11016 becomes 730484: era 4, day of era 146096, year of era 399, day of year 365, month index
  // 11, hence 2000-02-29.
  days += 719468;
  // An era is 400 years or 146097 days; the subtraction makes negative days round down.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add one.
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  const auto r = static_cast<unsigned>(rem);
  return {year, month, day, r / 3600, r / 60 % 60, r % 60};
}

std::string optional_number(const std::optional<std::string>& name, const std::optional<std::uint32_t>& id) {
  // The caller must make sure that one of the two is set, because the id is dereferenced without a
  // test.
  if (name) return decode_lossy(*name);
  return fmt::format("{}", *id);
}

}  // namespace

std::string format_permissions(std::uint32_t mode) {
  const std::uint32_t type = mode & 0170000;
  std::string out(1, type == 0040000 ? 'd' : type == 0120000 ? 'l' : '-');
  constexpr char kLetters[] = "rwxrwxrwx";
  // The mask starts at the owner's read bit and moves right, so 0754 gives "rwxr-xr--".
  for (int bit = 0; bit < 9; ++bit) out += (mode & (0400u >> bit)) ? kLetters[bit] : '-';
  return out;
}

std::string format_mtime(std::optional<std::uint32_t> seconds) {
  // Zero is a real time and prints as 1970-01-01 00:00.
  if (!seconds) return "-";
  const auto t = civil_from_seconds(*seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

std::string format_utc_seconds(std::int64_t seconds) {
  const auto t = civil_from_seconds(seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

FileEntry builtin_entry_to_file_entry(std::string_view name, const SftpEntryAttributes& attrs) {
  FileEntry e;
  e.name = decode_lossy(name);
  // Without permissions the flags and the attributes text keep the defaults of FileEntry.
  if (attrs.permissions) {
    e.is_dir = (*attrs.permissions & 0040000) != 0;
    e.is_symlink = (*attrs.permissions & 0120000) == 0120000;
    e.attributes = format_permissions(*attrs.permissions);
  }
  e.size = attrs.size.value_or(0);
  e.created = "-";
  e.modified = format_mtime(attrs.mtime);
  if (attrs.user || attrs.uid) e.owner = optional_number(attrs.user, attrs.uid);
  if (attrs.group || attrs.gid) e.group = optional_number(attrs.group, attrs.gid);
  return e;
}

std::string format_ls_mode(std::uint32_t mode) {
  char type = '-';
  if (S_ISDIR(mode)) type = 'd';
  else if (S_ISLNK(mode)) type = 'l';
  else if (S_ISCHR(mode)) type = 'c';
  else if (S_ISBLK(mode)) type = 'b';
  else if (S_ISFIFO(mode)) type = 'p';
  else if (S_ISSOCK(mode)) type = 's';
  std::string out(1, type);
  // A special bit takes the execute place, and its case keeps the execute bit readable: 04755
  // gives "rwsr-xr-x", 04644 gives "rwSr--r--".
  const auto triple = [&](unsigned shift, bool special, char set_exec, char set_only) {
    const unsigned bits = (mode >> shift) & 7;
    out += (bits & 4) ? 'r' : '-';
    out += (bits & 2) ? 'w' : '-';
    if (special) out += (bits & 1) ? set_exec : set_only;
    else out += (bits & 1) ? 'x' : '-';
  };
  triple(6, (mode & S_ISUID) != 0, 's', 'S');
  triple(3, (mode & S_ISGID) != 0, 's', 'S');
  triple(0, (mode & S_ISVTX) != 0, 't', 'T');
  return out;
}

}  // namespace bq::filer
