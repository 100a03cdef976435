#include "filer/entry_commands.hpp"

#include "filer/entry_scripts.hpp"
#include "filer/local_entry_ops.hpp"
#include "filer/runners.hpp"
#include "filer/sftp_entry_ops.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "base/try.hpp"

#include <fmt/format.h>

namespace bq::filer {
namespace {

constexpr RouteRules kEntryRules{.pane_id_required = true, .has_external_sftp = false};

std::expected<void, std::string> check_operands(std::initializer_list<std::string_view> operands) {
  for (auto operand : operands) {
    if (auto ok = check_operand(operand); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> done(std::expected<std::string, std::string> step) {
  if (!step) return std::unexpected(std::move(step).error());
  return {};
}

}  // namespace

std::expected<void, std::string> filer_mkdir(const PaneTarget& target, const std::string& path, const std::string& name,
                                             const BackendReader& backend,
                                             lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kEntryRules, backend));
  if (auto ok = check_operands({path, name}); !ok) return ok;
  switch (route.kind) {
    case RouteKind::Local: return local_mkdir(path, name);
    case RouteKind::BuiltinSftp: return sftp_make_dir(BQ_TRY(pane_sftp_session(route, ctx))->client(), join_remote_path(path, name));
    default: {
      const auto shell = ShellRoute::of(route);
      return done(shell.step("mkdir", mkdir_command(shell, join_remote_path(path, name))));
    }
  }
}

std::expected<void, std::string> filer_touch(const PaneTarget& target, const std::string& path, const std::string& name,
                                             const BackendReader& backend,
                                             lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kEntryRules, backend));
  if (auto ok = check_operands({path, name}); !ok) return ok;
  const std::string joined = join_remote_path(path, name);
  switch (route.kind) {
    case RouteKind::Local: return local_touch(path, name);
    case RouteKind::BuiltinSftp: return sftp_touch(BQ_TRY(pane_sftp_session(route, ctx))->client(), joined);
    case RouteKind::Wsl: return done(ShellRoute::wsl().step("touch", touch_command(ShellRoute::wsl(), joined)));
    default: {
      constexpr std::string_view tag = "sftp_touch_impl";
      base::diag(tag, fmt::format("host={}, path={}, name={}, new_file_path={}", base::one_line(route.host),
                                 base::one_line(path), base::one_line(name), base::one_line(joined)));
      const auto shell = ShellRoute::of(route);
      auto r = shell.run(touch_command(shell, joined), kStepLimit);
      if (!r) return std::unexpected(fmt::format("Failed to execute ssh touch: {}", r.error()));
      const std::string err = child_error_text(*r, kStepLimit);
      base::diag(tag, fmt::format("status={}, stderr={}", platform::describe(r->status), base::one_line(err)));
      if (!r->ok()) return std::unexpected(fmt::format("SSH touch failed: {}", err));
      return {};
    }
  }
}

std::expected<void, std::string> filer_delete(const PaneTarget& target, const std::string& path,
                                              const BackendReader& backend,
                                             lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kEntryRules, backend));
  if (auto ok = check_operands({path}); !ok) return ok;
  if (dangerous_delete_target(path)) return std::unexpected(dangerous_delete_error(path));
  const WorkStop stop(target, ctx);
  switch (route.kind) {
    case RouteKind::Local: return local_delete(path);
    case RouteKind::BuiltinSftp: return sftp_delete_tree(BQ_TRY(pane_sftp_session(route, ctx))->client(), path, stop);
    default: {
      const auto shell = ShellRoute::of(route);
      return shell.work_step("rm", delete_command(shell, path), stop.work(), cancelled_text("Delete"));
    }
  }
}

std::expected<void, std::string> filer_rename(const PaneTarget& target, const std::string& path,
                                              const std::string& old_name, const std::string& new_name,
                                              const BackendReader& backend,
                                             lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kEntryRules, backend));
  if (auto ok = check_operands({path, old_name, new_name}); !ok) return ok;
  switch (route.kind) {
    case RouteKind::Local: return local_rename(path, old_name, new_name);
    case RouteKind::BuiltinSftp: {
      const auto session = BQ_TRY(pane_sftp_session(route, ctx));
      return sftp::builtin_sftp_rename(*session, join_remote_path(path, old_name), join_remote_path(path, new_name));
    }
    default: {
      const auto shell = ShellRoute::of(route);
      return done(shell.step("mv", rename_command(shell, join_remote_path(path, old_name), join_remote_path(path, new_name))));
    }
  }
}

std::expected<void, std::string> filer_chmod(const PaneTarget& target, const std::string& path,
                                             const std::optional<std::string>& mode, const std::optional<std::string>& owner,
                                             const BackendReader& backend, lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kEntryRules, backend));
  if (auto ok = check_operands({path, mode.value_or(""), owner.value_or("")}); !ok) return ok;
  switch (route.kind) {
    case RouteKind::Local: return local_chmod(path, mode, owner);
    case RouteKind::BuiltinSftp: {
      const auto session = BQ_TRY(pane_sftp_session(route, ctx));
      if (mode) {
        if (auto ok = sftp_set_mode(session->client(), path, *mode); !ok) return ok;
      }
      if (!owner || owner->empty()) return {};
      return sftp_chown(route.pane_id.value_or(0), *owner, path);
    }
    default: {
      const auto shell = ShellRoute::of(route);
      if (mode) {
        if (auto ok = done(shell.step("chmod", chmod_command(shell, *mode, path))); !ok) return ok;
      }
      if (!owner || owner->empty()) return {};
      return done(shell.step("chown", chown_command(shell, *owner, path)));
    }
  }
}

}  // namespace bq::filer
