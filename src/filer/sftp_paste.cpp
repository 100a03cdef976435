#include "filer/sftp_paste.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/try.hpp"
#include "connection_backend/sftp/api.hpp"
#include "filer/hidden_name.hpp"
#include "filer/sftp_routes.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

using sftp::Attrs;
using sftp::SftpClient;

constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);
// What a copy takes of a source's mode, as `cp` without -p does: a file's permission bits, a
// folder's and its sticky bit; never set-user-ID or set-group-ID. The server's umask applies too.
constexpr std::uint32_t kFileBits = 0777, kFolderBits = 01777;
// A target path this long is refused, as a local one is: a server that invents folders without end
// cannot take the copy deeper than that.
constexpr std::size_t kMaxTargetPath = 4096;

std::unexpected<std::string> at(std::string_view path, std::string_view what) {
  return std::unexpected(fmt::format("Builtin SFTP: {}: {}", base::one_line(path), what));
}

template <class T>
std::expected<void, std::string> done(const sftp::SftpResult<T>& step) {
  if (!step) return builtin_sftp_error(step.error());
  return {};
}

// LSTAT where "no such file" is an answer, not a failure.
std::expected<std::optional<Attrs>, std::string> lstat_if_any(SftpClient& c, const std::string& path) {
  auto attrs = c.lstat(path);
  if (attrs) return std::optional<Attrs>(std::move(*attrs));
  if (attrs.error().is_status(kNoSuchFile)) return std::optional<Attrs>();
  return builtin_sftp_error(attrs.error());
}

std::uint32_t file_mode(const Attrs& a) { return a.permissions.value_or(0644) & kFileBits; }
std::uint32_t folder_mode(const Attrs& a) { return a.permissions.value_or(0755) & kFolderBits; }

// A fresh name in the folder of `target` for an entry on its way in or out of that place.
std::string beside(const std::string& target, std::string_view what) {
  const auto slash = target.rfind('/');
  return (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + fresh_hidden_name(what);
}

// Reads the folder only until its first entry.
std::expected<bool, std::string> is_empty_folder(SftpClient& c, const std::string& path) {
  auto handle = c.opendir(path);
  if (!handle) return builtin_sftp_error(handle.error());
  for (;;) {
    auto batch = c.readdir(*handle);
    if (!batch) {
      c.close_nowait(*handle);
      return builtin_sftp_error(batch.error());
    }
    const bool any = std::ranges::any_of(*batch, [](const sftp::NameEntry& e) { return e.name != "." && e.name != ".."; });
    if (any || batch->empty()) {
      c.close_nowait(*handle);
      return !any;
    }
  }
}

// What a plain rename refuses when `to` exists, refused before anything moves.
std::expected<void, std::string> check_replaceable(SftpClient& c, bool from_is_dir, const std::string& to, const Attrs& old) {
  if (old.is_dir() && !from_is_dir) return at(to, "Is a directory");
  if (!old.is_dir() && from_is_dir) return at(to, "Not a directory");
  if (old.is_dir()) {
    const bool empty = BQ_TRY(is_empty_folder(c, to));
    if (!empty) return at(to, "Directory not empty");
  }
  return {};
}

// Puts `from` in the place of `to`, whose entry `old` (when there is one) was checked replaceable.
std::expected<void, std::string> put_in_place(SftpClient& c, const std::string& from, const std::string& to,
                                              const std::optional<Attrs>& old, ReplaceWith how) {
  // Once begun, the swap goes to its end even when the pane's work is stopped meanwhile: a stop
  // between its steps would leave the old entry aside.
  const sftp::PaneWorkScope::CleanUp whole;
  if (!old) return done(c.rename(from, to));
  if (how.posix_rename) return done(c.posix_rename(from, to));
  const std::string aside = beside(to, "aside");
  if (auto ok = done(c.rename(to, aside)); !ok) return ok;
  if (auto in = c.rename(from, to); !in) {
    if (auto back = c.rename(aside, to); !back) {
      return std::unexpected(fmt::format("Builtin SFTP: {}; the old entry could not be put back and stays at {}", in.error().text(),
                                         base::one_line(aside)));
    }
    return builtin_sftp_error(in.error());
  }
  if (auto gone = old->is_dir() ? c.rmdir(aside) : c.remove(aside); !gone) {
    auto why = gone.error();
    why.path.clear();  // the words name `aside` already
    return std::unexpected(fmt::format("Builtin SFTP: the old entry stays at {}: {}", base::one_line(aside), why.text()));
  }
  return {};
}

// Gives up a temporary entry after a failure; the failure is what the caller reports. One that cannot
// be removed is told to `how`.
void drop_temporary(SftpClient& c, const std::string& path, const ReplaceWith& how) {
  const sftp::PaneWorkScope::CleanUp tidy;
  auto gone = c.remove(path);
  if (!gone && !gone.error().is_status(kNoSuchFile) && how.left_behind) how.left_behind(path);
}

// The file a paste writes over in place: the one at `target`, or the one a link there names, open
// for writing (the server's own word on whether this account may); none when nothing is there, or a
// link to something other than a file, which the copy takes the place of. A link that names nothing
// is refused.
struct WrittenOver {
  std::string handle;
  std::uint64_t size = 0;
};
std::expected<std::optional<WrittenOver>, std::string> written_over(SftpClient& c, const std::string& target,
                                                                   const std::optional<Attrs>& old) {
  if (!old || !(old->is_regular() || old->is_link())) return std::optional<WrittenOver>();
  auto real = old->is_link() ? c.stat(target) : sftp::SftpResult<Attrs>(*old);
  if (!real && real.error().is_status(kNoSuchFile)) return at(target, transfer::kLinkNamesNothing);
  if (!real) return builtin_sftp_error(real.error());
  if (!real->is_regular()) return std::optional<WrittenOver>();
  auto handle = c.open(target, sftp::open_flag::kWrite);
  if (!handle) return builtin_sftp_error(handle.error());
  return std::optional<WrittenOver>(WrittenOver{*handle, real->size.value_or(0)});
}

// One file's bytes into a new temporary file beside `target`, then that file in the target's place:
// a file there is filled in place from it, so that it stays the file it was.
std::expected<void, std::string> copy_file(SftpClient& c, const std::string& source, const Attrs& attrs, const std::string& target,
                                           const std::optional<Attrs>& old, ReplaceWith how) {
  const auto over = BQ_TRY(written_over(c, target, old));
  const auto from = c.open(source, sftp::open_flag::kRead);
  if (!from) {
    if (over) c.close_nowait(over->handle);
    return builtin_sftp_error(from.error());
  }
  Attrs mode;
  mode.permissions = file_mode(attrs);
  constexpr auto kNew = sftp::open_flag::kRead | sftp::open_flag::kWrite | sftp::open_flag::kCreate | sftp::open_flag::kExclusive;
  std::string temporary = beside(target, "copy");
  auto to = c.open(temporary, kNew, mode);
  // A name that is taken belongs to someone else: another fresh one, never that file.
  for (int tries = 1; !to && tries < 8 && c.lstat(temporary); ++tries) {
    temporary = beside(target, "copy");
    to = c.open(temporary, kNew, mode);
  }
  if (!to) {
    c.close_nowait(*from);
    if (over) c.close_nowait(over->handle);
    return builtin_sftp_error(to.error());
  }
  sftp::CopyOptions options;
  options.cancel = sftp::PaneWorkScope::current();
  auto copied = sftp::copy_remote_file({&c, *from}, {&c, *to}, options);
  c.close_nowait(*from);
  std::expected<void, std::string> ok;
  if (!copied && copied.error().kind == sftp::CopyError::Kind::Cancelled) ok = builtin_sftp_error({sftp::SftpError::Kind::Cancelled});
  else if (!copied) ok = std::unexpected(fmt::format("Builtin SFTP: {}", copied.error().text));
  else if (over) {
    // Once begun, the fill goes to its end even when the pane's work is stopped meanwhile.
    const sftp::PaneWorkScope::CleanUp whole;
    if (auto filled = sftp::overwrite_in_place(c, {*to, over->handle, *copied}); !filled) ok = builtin_sftp_error(filled.error());
  }
  auto closed = [&] {
    const sftp::PaneWorkScope::CleanUp tidy;
    if (over) {
      auto closed_over = c.close(over->handle);
      if (ok && !closed_over) ok = builtin_sftp_error(closed_over.error());
    }
    return c.close(*to);
  }();
  if (ok && !closed) ok = builtin_sftp_error(closed.error());
  if (ok && !over) ok = put_in_place(c, temporary, target, old, how);
  if (!ok || over) drop_temporary(c, temporary, how);
  return ok;
}

// A link made again with the same text, under a temporary name, then renamed over the target.
std::expected<void, std::string> copy_link(SftpClient& c, const std::string& source, const std::string& target,
                                           const std::optional<Attrs>& old, ReplaceWith how) {
  auto text = c.readlink(source);
  if (!text) return builtin_sftp_error(text.error());
  const std::string temporary = beside(target, "link");
  if (auto ok = done(c.symlink(*text, temporary)); !ok) return ok;
  auto ok = put_in_place(c, temporary, target, old, how);
  if (!ok) drop_temporary(c, temporary, how);
  return ok;
}

std::string child_of(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

struct CopyStep {
  std::string source, target;
  std::optional<std::uint32_t> final_mode;  // set: the folder's contents are done, give it this mode
};

// A name a listing may hold: one component. A server that lists "..", "a/b" or an empty name would
// otherwise steer the copy out of the folders it was asked to read and write.
bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A folder at the target: an existing one is merged into, a link there is replaced, a new one is
// made writable for its contents and given the source's mode once they are in.
std::expected<void, std::string> enter_folder(SftpClient& c, const CopyStep& step, const Attrs& attrs, const std::optional<Attrs>& old,
                                              std::vector<CopyStep>& stack) {
  if (old && !old->is_dir() && !old->is_link()) return at(step.target, "cannot overwrite a file with a folder");
  auto entries = c.read_dir(step.source);
  if (!entries) return builtin_sftp_error(entries.error());
  for (const auto& e : *entries) {
    if (!is_entry_name(e.name)) {
      return at(step.source, fmt::format("the server listed \"{}\", which is no name of an entry; nothing of the folder is copied",
                                         base::one_line(e.name)));
    }
  }
  if (!old || !old->is_dir()) {
    if (old) {
      if (auto ok = done(c.remove(step.target)); !ok) return ok;
    }
    const std::uint32_t wanted = folder_mode(attrs);
    Attrs mode;
    mode.permissions = wanted | 0700;
    if (auto ok = done(c.mkdir(step.target, mode)); !ok) return ok;
    if ((wanted & 0700) != 0700) stack.push_back({step.source, step.target, wanted});
  }
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    stack.push_back({child_of(step.source, it->name), child_of(step.target, it->name), std::nullopt});
  }
  return {};
}

std::expected<void, std::string> finish_folder(SftpClient& c, const CopyStep& step) {
  // The server's umask took bits of the mode it made the folder with; it takes them of this one too.
  auto made = c.stat(step.target);
  if (!made) return builtin_sftp_error(made.error());
  Attrs mode;
  mode.permissions = folder_mode(*made) & *step.final_mode;
  return done(c.setstat(step.target, mode));
}

std::expected<void, std::string> copy_tree(SftpClient& c, const std::string& source, const std::string& target, ReplaceWith how,
                                           Work work) {
  std::vector<CopyStep> stack{{source, target, std::nullopt}};  // a stack, so a deep tree does not deepen the call stack
  while (!stack.empty()) {
    if (work.stop && work.stop->load()) return std::unexpected(std::string("stopped"));
    const CopyStep step = std::move(stack.back());
    stack.pop_back();
    if (step.target.size() >= kMaxTargetPath) {
      const auto cut = step.target.rfind('/', 200);
      const auto shown = step.target.substr(0, cut == std::string::npos ? 0 : cut);
      return std::unexpected(fmt::format("Builtin SFTP: File name too long: {}/…", base::one_line(shown)));
    }
    if (step.final_mode) {
      if (auto ok = finish_folder(c, step); !ok) return ok;
      continue;
    }
    auto attrs = c.lstat(step.source);
    if (!attrs) return builtin_sftp_error(attrs.error());
    const auto old = BQ_TRY(lstat_if_any(c, step.target));
    std::expected<void, std::string> ok;
    if (attrs->is_dir()) {
      ok = enter_folder(c, step, *attrs, old, stack);
    } else if (old && old->is_dir()) {
      ok = at(step.target, "cannot overwrite a folder with a file");
    } else if (attrs->is_link()) {
      ok = copy_link(c, step.source, step.target, old, how);
    } else if (!attrs->permissions || (*attrs->permissions & 0xF000u) == 0x8000u) {
      ok = copy_file(c, step.source, *attrs, step.target, old, how);
    } else {
      // Opening a pipe or a device for reading could hang the server or read without end.
      ok = at(step.source, "not a file, folder or link; not copied");
    }
    if (!ok) return ok;
  }
  return {};
}

// The entry's kind, and every refusal made before anything is touched.
std::expected<std::vector<Attrs>, std::string> check_all(SftpClient& c, const std::vector<PasteEntry>& plan, const std::string& dest) {
  std::vector<Attrs> kinds;
  if (plan.empty()) return kinds;
  const std::string dest_path = normalize_remote_path(dest.empty() ? "/" : dest);
  auto real_dest = c.realpath(dest_path);
  if (!real_dest && real_dest.error().is_status(kNoSuchFile)) return at(dest_path, "No such file or directory");
  if (!real_dest) return builtin_sftp_error(real_dest.error());
  auto dest_attrs = c.stat(*real_dest);
  if (!dest_attrs) return builtin_sftp_error(dest_attrs.error());
  if (!dest_attrs->is_dir()) return at(dest_path, "Not a directory");
  for (const auto& e : plan) {
    const std::string source = normalize_remote_path(e.source);
    auto attrs = c.lstat(source);
    if (!attrs && attrs.error().is_status(kNoSuchFile)) return at(source, "No such file or directory");
    if (!attrs) return builtin_sftp_error(attrs.error());
    auto real_folder = c.realpath(normalize_remote_path(source_folder(e.source)));
    if (!real_folder) return builtin_sftp_error(real_folder.error());
    if (auto ok = check_resolved_paste(*real_folder, e.name, *real_dest); !ok) return std::unexpected(ok.error());
    kinds.push_back(std::move(*attrs));
  }
  return kinds;
}

}  // namespace

std::expected<void, std::string> sftp_copy_entries(SftpClient& client, const std::vector<PasteEntry>& plan, const std::string& dest,
                                                   ReplaceWith replace, Work work) {
  (void)BQ_TRY(check_all(client, plan, dest));
  for (const auto& e : plan) {
    if (auto ok = copy_tree(client, normalize_remote_path(e.source), normalize_remote_path(e.target), replace, work); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> sftp_move_entries(SftpClient& client, const std::vector<PasteEntry>& plan, const std::string& dest,
                                                   ReplaceWith replace) {
  const auto kinds = BQ_TRY(check_all(client, plan, dest));
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string source = normalize_remote_path(plan[i].source), target = normalize_remote_path(plan[i].target);
    const auto old = BQ_TRY(lstat_if_any(client, target));
    if (old) {
      if (auto ok = check_replaceable(client, kinds[i].is_dir(), target, *old); !ok) return ok;
    }
    if (auto ok = put_in_place(client, source, target, old, replace); !ok) return ok;
    // A rename between two names of one file (a hard link) succeeds and changes nothing: the
    // source still there says so, and the move is refused as mv refuses it.
    if (old && replace.posix_rename) {
      const auto still = BQ_TRY(lstat_if_any(client, source));
      if (still) return std::unexpected(refused_onto_itself(plan[i].name));
    }
  }
  return {};
}

}  // namespace bq::filer
