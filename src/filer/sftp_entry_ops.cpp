/*
 * Carries out single entry commands for a pane reached through the built-in SFTP client: make,
 * touch, delete, set mode, set owner, test existence. The functions that take a client send their
 * requests one after another and return at the first failure, as a sentence, except that
 * sftp_exist hands back the client's own error. sftp_chown instead finds the connection by pane id
 * and judges a shell command by its exit status. Nothing is rolled back, so a delete that ends
 * early leaves the tree partly removed.
 */
#include "filer/sftp_entry_ops.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "connection_backend/sftp/api.hpp"
#include "filer/entry_scripts.hpp"
#include "filer/runners.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "base/messages.hpp"

namespace bq::filer {
namespace {

// An empty `dir` leaves the name relative, and a trailing slash is not doubled: "/" with "a" gives
// "/a", "/x" with "a" gives "/x/a".
std::string child_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

template <class T>
std::expected<void, std::string> done(const sftp::SftpResult<T>& step) {
  if (!step) return builtin_sftp_error(step.error());
  return {};
}

// The sentence, then what the command said first (or that it never answered).
std::string remote_failure(std::string sentence, const connection_backend::RemoteCommandResult& r) {
  const std::string err = decode_lossy(r.stderr_head);
  // Without a newline, find gives npos and substr takes the whole text.
  std::string line(trim_white_space(std::string_view(err).substr(0, err.find('\n'))));
  // Standard error wins over the time-out. The seconds come from kStepLimit, so the deadline in
  // sftp_chown must use that limit too.
  if (line.empty() && r.timed_out) {
    line = fmt::format("no answer within {} seconds", std::chrono::duration_cast<std::chrono::seconds>(kStepLimit).count());
  }
  return line.empty() ? sentence : fmt::format("{}: {}", sentence, line);
}

}  // namespace

std::expected<void, std::string> sftp_make_dir(sftp::SftpClient& client, const std::string& path) {
  return done(client.mkdir(path));
}

std::expected<void, std::string> sftp_touch(sftp::SftpClient& client, const std::string& path) {
  auto handle = client.open(path, sftp::open_flag::kWrite | sftp::open_flag::kCreate);
  if (!handle) return builtin_sftp_error(handle.error());
  return done(client.close(*handle));
}

std::expected<void, std::string> sftp_delete_tree(sftp::SftpClient& client, const std::string& path, const WorkStop& stop) {
  auto attrs = client.lstat(path);
  if (!attrs) return builtin_sftp_error(attrs.error());
  // lstat describes a link itself, so a link to a folder is removed here and its target stays.
  if (!attrs->is_dir()) return done(client.remove(path));
  // The root and the login directory are never emptied, whatever path names them.
  auto canonical = client.realpath(path);
  if (!canonical) return builtin_sftp_error(canonical.error());
  // The server resolves "." to the login directory. If either lookup fails, the delete ends before
  // anything is removed.
  auto home = client.realpath(".");
  if (!home) return builtin_sftp_error(home.error());
  if (*canonical == "/" || *canonical == *home) return std::unexpected(dangerous_delete_error(path));
  // For /a holding file f and folder b: /a is marked done and pushed back, f is removed, b is
  // pushed, popped and removed, then /a comes up again for its rmdir.
  std::vector<std::pair<std::string, bool>> stack{{path, false}};  // (folder, its contents are gone)
  while (!stack.empty()) {
    // Checked once per popped item, so the files directly in one folder all go before a stop is
    // noticed.
    if (stop.stopped()) return std::unexpected(cancelled_text("Delete"));
    auto [dir, contents_done] = std::move(stack.back());
    stack.pop_back();
    if (contents_done) {
      if (auto ok = done(client.rmdir(dir)); !ok) return ok;
      continue;
    }
    stack.emplace_back(dir, true);
    auto entries = client.read_dir(dir);
    if (!entries) return builtin_sftp_error(entries.error());
    for (const auto& entry : *entries) {
      const auto child = child_path(dir, entry.name);
      if (entry.attrs.is_dir()) {
        stack.emplace_back(child, false);
      } else if (auto ok = done(client.remove(child)); !ok) {
        return ok;
      }
    }
  }
  return {};
}

std::optional<std::uint32_t> parse_octal_mode(std::string_view mode) {
  if (mode.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : mode) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the next multiplication far from 64-bit overflow:
    // "37777777777" is the largest mode accepted, "40000000000" is refused.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<void, std::string> sftp_set_mode(sftp::SftpClient& client, const std::string& path, const std::string& mode) {
  const auto value = parse_octal_mode(mode);
  if (!value) return std::unexpected(std::string("Invalid chmod mode"));
  sftp::Attrs attrs;
  attrs.permissions = *value;
  return done(client.setstat(path, attrs));
}

std::expected<void, std::string> sftp_chown(const sftp::BuiltinSftpSessions& sessions, std::uint32_t pane_id,
                                            const std::string& owner, const std::string& path) {
  const std::string command = remote_sh_command(chown_command(ShellRoute::ssh({}), owner, path));
  const auto r =
      BQ_TRY(sftp::run_on_pane_connection(sessions, pane_id, command, std::chrono::steady_clock::now() + kStepLimit));
  // An empty exit status does not equal 0, so a command without one passes both tests and reaches
  // the last return.
  if (r.exit_status == 0) return {};
  if (r.exit_status) return std::unexpected(remote_failure(base::text(base::Msg::RemoteCommandExitStatus, *r.exit_status), r));
  return std::unexpected(remote_failure(base::text(base::Msg::RemoteCommandNoStatus), r));
}

sftp::SftpResult<std::vector<bool>> sftp_exist(sftp::SftpClient& client, const std::vector<ExistenceTest>& tests,
                                               const std::function<std::string(const std::string&)>& path_of) {
  // Answers stand in the order of `tests`; an error discards those already gathered.
  std::vector<bool> out;
  for (const auto& t : tests) {
    const auto path = path_of(t.path);
    auto attrs = t.folder_only ? client.stat(path) : client.lstat(path);
    if (attrs) out.push_back(!t.folder_only || attrs->is_dir());
    else if (attrs.error().is_status(static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile))) out.push_back(false);
    else return std::unexpected(attrs.error());
  }
  return out;
}

}  // namespace bq::filer
