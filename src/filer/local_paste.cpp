#include "filer/local_paste.hpp"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "filer/hidden_name.hpp"
#include "filer/paste_items.hpp"
#include "platform/home.hpp"
#include "platform/remove_tree.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

using Result = std::expected<void, std::string>;

// How many fresh hidden names are tried before giving up: one taken name is a collision, several in
// a row mean something else is wrong.
constexpr int kNameTries = 8;

std::unexpected<std::string> copy_failed(std::string_view why) { return std::unexpected(fmt::format("Local copy failed: {}", why)); }
std::unexpected<std::string> copy_failed(const std::string& path, int err) {
  return copy_failed(fmt::format("{}: {}", base::one_line(path), base::os_error_text(err)));
}

// What lies at a path, links not followed.
struct Found {
  bool exists = false, folder = false, link = false;
};
std::expected<Found, int> look(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Found{};
    return std::unexpected(errno);
  }
  return Found{true, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)};
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::expected<std::string, std::string> fresh_partial(const std::string& target) {
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string partial = folder_of(target) + fresh_hidden_name("part");
    const auto there = look(partial);
    if (!there) return copy_failed(partial, there.error());
    if (!there->exists) return partial;
  }
  return copy_failed(fmt::format("no free hidden name beside {}", base::one_line(target)));
}

// `source` copied whole under a hidden name beside `target`, then renamed over it; on any failure
// the partial copy goes and `target` is as it was.
Result put_copy(const std::string& source, const std::string& target, bool folder_over_link, Work work) {
  const std::string partial = BQ_TRY(fresh_partial(target));
  const auto dropped = [&](std::unexpected<std::string> why) {
    (void)platform::remove_entry(partial);
    return why;
  };
  platform::RunOptions options;
  options.stop = pane_stop(work.stop);
  auto r = platform::run_capture({"cp", "-R", "-P", "--", source, partial}, options);
  if (!r) return dropped(copy_failed(r.error()));
  if (r->stopped) return dropped(std::unexpected(paste_cancelled(Paste::Copy)));
  if (!r->ok()) return dropped(copy_failed(child_error_text(*r, {})));
  // A rename puts a link over a link; a folder needs the link gone first.
  if (folder_over_link && ::unlink(target.c_str()) != 0 && errno != ENOENT) return dropped(copy_failed(target, errno));
  // A file written over stays the file it was.
  if (auto placed = transfer::put_over(partial, target); !placed) return dropped(copy_failed(placed.error()));
  return {};
}

std::expected<std::vector<std::string>, std::string> entry_names(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return copy_failed(folder, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return copy_failed(folder, errno);
  return names;
}

// `source` onto `target`, as `cp -R -P` would place it, but never into what is there.
Result place(const std::string& source, const std::string& target, Work work) {
  if (work.stop && work.stop->load()) return std::unexpected(paste_cancelled(Paste::Copy));
  const auto from = look(source);
  if (!from) return copy_failed(source, from.error());
  if (!from->exists) return copy_failed(source, ENOENT);
  const auto to = look(target);
  if (!to) return copy_failed(target, to.error());
  if (from->folder && to->folder) {
    for (const auto& name : BQ_TRY(entry_names(source))) {
      if (auto ok = place(source + "/" + name, target + "/" + name, work); !ok) return ok;
    }
    return {};
  }
  if (to->folder) return copy_failed(fmt::format("{}: cannot overwrite a folder with a file", base::one_line(target)));
  if (from->folder && to->exists && !to->link) {
    return copy_failed(fmt::format("{}: cannot overwrite a file with a folder", base::one_line(target)));
  }
  // A file goes through a link there to the file it names, as `cp` writes it; a link or a folder
  // takes the link's place.
  if (to->exists && !from->folder && !from->link) {
    auto real = transfer::written_over_path(target);
    if (!real) return copy_failed(real.error());
    return put_copy(source, real->string(), false, work);
  }
  return put_copy(source, target, from->folder && to->link, work);
}

}  // namespace

Result local_copy(const PasteEntry& e, const std::string& dest, Work work) {
  const std::string source = BQ_TRY(platform::expand_tilde(e.source));
  const std::string dir = BQ_TRY(platform::expand_tilde(dest));
  if (auto ok = check_local_paste(source, dir); !ok) return ok;
  const std::string target = dir + "/" + e.name;
  if (auto ok = check_same_file(source, target, e.name); !ok) return ok;
  struct stat st {};
  if (::stat(dir.empty() ? "/" : dir.c_str(), &st) != 0) return copy_failed(dir, errno);
  if (!S_ISDIR(st.st_mode)) return copy_failed(dir, ENOTDIR);
  return place(trim_destination(source), target, work);
}

Result local_move(const PasteEntry& e, const std::string& dest) {
  const std::string source = BQ_TRY(platform::expand_tilde(e.source));
  const std::string dir = BQ_TRY(platform::expand_tilde(dest));
  if (auto ok = check_local_paste(source, dir); !ok) return ok;
  const std::string target = dir + "/" + e.name;
  // rename() of two names of one file succeeds and changes nothing: refused, as mv refuses it.
  if (auto ok = check_same_file(source, target, e.name); !ok) return ok;
  if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected("Local move failed: " + base::os_error_text(errno));
  return {};
}

}  // namespace bq::filer
