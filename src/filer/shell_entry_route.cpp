#include "filer/shell_entry_route.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "filer/conflict_checks.hpp"
#include "filer/entry_routes.hpp"
#include "filer/entry_scripts.hpp"
#include "filer/fetch_copy.hpp"
#include "filer/list_dir.hpp"
#include "filer/paste_items.hpp"
#include "filer/runners.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_quote.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

EntryRoute::Result done(std::expected<std::string, std::string> step) {
  if (!step) return std::unexpected(std::move(step).error());
  return {};
}

std::expected<void, std::string> shell_paste(Paste kind, const ShellRoute& shell, const PasteEntry& e, const std::string& dest,
                                             Work work) {
  const bool copy = kind == Paste::Copy;
  const std::string line = copy ? copy_command(shell, e.source, dest, e.target) : move_command(shell, e.source, dest, e.target);
  auto r = shell.run(line, work);
  const auto what = fmt::format("{} {} failed: ", shell.label(), copy ? "copy" : "move");
  if (!r) return std::unexpected(what + r.error());
  if (r->stopped) return std::unexpected(paste_cancelled(kind));
  if (!r->ok()) return std::unexpected(what + child_error_text(*r, {}));
  return {};
}

class WslEntryRoute final : public ShellEntryRoute {
public:
  WslEntryRoute() : ShellEntryRoute(ShellRoute::wsl()) {}
  std::expected<DirListing, std::string> list(const std::string& path) override { return wsl_list_dir_impl(path); }
  // The WSL-style shell's files are this machine's: read directly.
  Stamp stamp(const std::string& path) override { return local_stamp(transfer::local_path_for_wsl(path)); }
  Result fetch(const std::string& remote, const std::filesystem::path& partial) override {
    return fetch_local_copy(transfer::local_path_for_wsl(remote), partial);
  }
  Result touch(const std::string& path, const std::string& name) override {
    return done(shell_.step("touch", touch_command(shell_, join_remote_path(path, name))));
  }
};

}  // namespace

EntryRoute::Result ShellEntryRoute::make_dir(const std::string& path, const std::string& name) {
  return done(shell_.step("mkdir", mkdir_command(shell_, join_remote_path(path, name))));
}

EntryRoute::Result ShellEntryRoute::remove(const std::string& path, const WorkStop& stop) {
  return shell_.work_step("rm", delete_command(shell_, path), stop.work(), cancelled_text("Delete"));
}

EntryRoute::Result ShellEntryRoute::rename(const std::string& path, const std::string& old_name, const std::string& new_name) {
  return done(shell_.step("mv", rename_command(shell_, join_remote_path(path, old_name), join_remote_path(path, new_name))));
}

EntryRoute::Result ShellEntryRoute::chmod(const std::string& path, const std::optional<std::string>& mode,
                                          const std::optional<std::string>& owner) {
  if (mode) {
    if (auto ok = done(shell_.step("chmod", chmod_command(shell_, *mode, path))); !ok) return ok;
  }
  if (!owner || owner->empty()) return {};
  return done(shell_.step("chown", chown_command(shell_, *owner, path)));
}

std::expected<std::vector<bool>, std::string> ShellEntryRoute::exist(const std::vector<ExistenceTest>& tests) {
  return run_existence_tests(&shell_, tests);
}

EntryRoute::Result ShellEntryRoute::paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest,
                                          const WorkStop& stop) {
  return paste_each(kind, plan, stop, [&](const PasteEntry& e) { return shell_paste(kind, shell_, e, dest, stop.work()); });
}

std::expected<DirListing, std::string> SshEntryRoute::list(const std::string& path) {
  // A connection kept from a listing under the "sftp" backend leaves before anything else happens.
  if (route_.pane_id) forget_external_sftp_connection(ctx_, *route_.pane_id);
  return ssh_list_dir_impl(route_.host, path);
}

EntryRoute::Result SshEntryRoute::touch(const std::string& path, const std::string& name) {
  constexpr std::string_view tag = "sftp_touch_impl";
  const std::string joined = join_remote_path(path, name);
  base::diag(tag, fmt::format("host={}, path={}, name={}, new_file_path={}", base::one_line(route_.host),
                             base::one_line(path), base::one_line(name), base::one_line(joined)));
  auto r = shell_.run(touch_command(shell_, joined), kStepLimit);
  if (!r) return std::unexpected(fmt::format("Failed to execute ssh touch: {}", r.error()));
  const std::string err = child_error_text(*r, kStepLimit);
  base::diag(tag, fmt::format("status={}, stderr={}", platform::describe(r->status), base::one_line(err)));
  if (!r->ok()) return std::unexpected(fmt::format("SSH touch failed: {}", err));
  return {};
}

Stamp SshEntryRoute::stamp(const std::string& path) { return shell_stamp(shell_, path); }

EntryRoute::Result SshEntryRoute::fetch(const std::string& remote, const std::filesystem::path& partial) {
  return fetch_scp_copy(route_.host, remote, partial);
}

std::unique_ptr<EntryRoute> wsl_entry_route() { return std::make_unique<WslEntryRoute>(); }

std::unique_ptr<EntryRoute> ssh_entry_route(const Route& route, lib::CallContext* ctx) {
  return std::make_unique<SshEntryRoute>(route, ctx);
}

}  // namespace bq::filer
