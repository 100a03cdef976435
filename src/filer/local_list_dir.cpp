#include "filer/local_list_dir.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>

#include <map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/sys_error.hpp"
#include "filer/entry_format.hpp"
#include "filer/entry_order.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "base/one_line.hpp"
#include "base/diag.hpp"
#include "base/messages.hpp"
#include "platform/home.hpp"
#include "base/try.hpp"
#include "platform/dir_entries.hpp"

namespace bq::filer {
namespace {

// User and group names by id, looked up once per listing; an id without a name shows as its number.
class IdNames {
public:
  const std::string& user(std::uint32_t uid) {
    return lookup(users_, uid, [](std::uint32_t id, std::vector<char>& buf) -> std::optional<std::string> {
      struct passwd pw {};
      struct passwd* found = nullptr;
      if (::getpwuid_r(id, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
      return std::string(found->pw_name);
    });
  }
  const std::string& group(std::uint32_t gid) {
    return lookup(groups_, gid, [](std::uint32_t id, std::vector<char>& buf) -> std::optional<std::string> {
      struct group gr {};
      struct group* found = nullptr;
      if (::getgrgid_r(id, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
      return std::string(found->gr_name);
    });
  }

private:
  template <class Find>
  const std::string& lookup(std::map<std::uint32_t, std::string>& cache, std::uint32_t id, Find find) {
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    std::vector<char> buf(16384);
    return cache[id] = decode_lossy(find(id, buf).value_or(std::to_string(id)));
  }
  std::map<std::uint32_t, std::string> users_, groups_;
};

// A child that is there but could not be examined: what the enumeration said of it, the rest unknown.
FileEntry unreadable_entry(const platform::DirChild& child) {
  FileEntry e;
  e.name = decode_lossy(child.name);
  e.is_dir = child.listed == platform::ListedKind::Directory;
  e.is_symlink = child.listed == platform::ListedKind::Link;
  e.attributes = "?";
  return e;
}

}  // namespace

std::expected<DirListing, std::string> local_list_dir_impl(std::string path) {
  const std::string expanded = BQ_TRY(platform::expand_tilde(path));
  DirListing listing{decode_lossy(expanded), {}, std::nullopt};
  auto read = platform::read_directory(expanded);
  if (!read) {
    listing.error = read.error().not_a_directory ? "Directory does not exist" : base::os_error_text(read.error().error);
    return listing;
  }
  IdNames names;
  std::size_t unreadable = 0;
  int unreadable_error = 0;
  for (const auto& child : read->children) {
    if (!child.have_metadata && child.error == ENOENT) {
      // Gone between the enumeration and its lookup: nothing true can be shown for it.
      base::diag("local_list_dir_impl",
                fmt::format("Error reading entry: {}", base::one_line(decode_lossy(join_remote_path(expanded, child.name)))));
      continue;
    }
    if (!child.have_metadata) {
      // There, but not to be examined (a folder that may be read but not entered): its name is shown
      // with what the enumeration said of it, its attributes as unknown, and the listing says why.
      if (unreadable++ == 0) unreadable_error = child.error;
      listing.entries.push_back(unreadable_entry(child));
      continue;
    }
    FileEntry e;
    e.name = decode_lossy(child.name);
    e.is_symlink = child.is_link;
    e.is_dir = child.is_link ? child.target_is_dir : S_ISDIR(child.mode);
    e.size = e.is_dir ? 0 : child.size;
    e.created = child.born ? format_utc_seconds(*child.born) : "-";
    e.modified = format_utc_seconds(child.modified);
    // This file system has modes and owners: the properties dialog shows and changes them here too.
    e.attributes = format_ls_mode(child.mode);
    e.owner = names.user(child.uid);
    e.group = names.group(child.gid);
    if (e.is_symlink || child.name == ".ssh") {
      base::diag("local_list_dir", fmt::format("{} | is_dir={}, is_symlink={}, path={}", base::one_line(e.name), e.is_dir,
                                              e.is_symlink, base::one_line(decode_lossy(join_remote_path(expanded, child.name)))));
    }
    listing.entries.push_back(std::move(e));
  }
  std::vector<std::string> problems;
  if (unreadable > 0) problems.push_back(base::text(base::Msg::EntriesUnreadable, unreadable, base::os_error_text(unreadable_error)));
  if (read->read_error) {
    // The enumeration stopped early: the entries read so far are shown, never as the whole folder.
    base::diag("local_list_dir_impl", fmt::format("Error reading entry: {}", base::os_error_text(*read->read_error)));
    problems.push_back(base::text(base::Msg::ListingCutShort, base::os_error_text(*read->read_error)));
  }
  if (!problems.empty()) listing.error = fmt::format("{}", fmt::join(problems, "; "));
  sort_entries(listing.entries);
  return listing;
}

}  // namespace bq::filer
