/*
 * Applies one change to one entry of a pane. Each function opens the pane's route first, then
 * checks its operands, and only then asks the route to act, so a route failure is reported ahead
 * of a bad operand. Failures come back as text and end the function at once.
 */
#include "filer/entry_commands.hpp"

#include "base/try.hpp"
#include "filer/entry_route.hpp"
#include "filer/entry_scripts.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"

namespace bq::filer {
namespace {

// A change needs a pane id, unlike the conflict checks, which can do without one.
constexpr RouteRules kEntryRules{.pane_id_required = true, .has_external_sftp = false};

// Stops at the first operand refused and returns that error, so the order of the list decides
// which message is seen.
std::expected<void, std::string> check_operands(std::initializer_list<std::string_view> operands) {
  for (auto operand : operands) {
    if (auto ok = check_operand(operand); !ok) return ok;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> filer_mkdir(const PaneTarget& target, const std::string& path, const std::string& name,
                                             const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kEntryRules, backend, ctx));
  if (auto ok = check_operands({path, name}); !ok) return ok;
  return route->make_dir(path, name);
}

std::expected<void, std::string> filer_touch(const PaneTarget& target, const std::string& path, const std::string& name,
                                             const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kEntryRules, backend, ctx));
  if (auto ok = check_operands({path, name}); !ok) return ok;
  return route->touch(path, name);
}

std::expected<void, std::string> filer_delete(const PaneTarget& target, const std::string& path,
                                              const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kEntryRules, backend, ctx));
  if (auto ok = check_operands({path}); !ok) return ok;
  // Refused before the route's remove is called, so the rule is the same whichever route the pane
  // has.
  if (dangerous_delete_target(path)) return std::unexpected(dangerous_delete_error(path));
  // Built from the caller's target and context, and kept as a local so that it lives until remove
  // returns.
  const WorkStop stop(target, ctx);
  return route->remove(path, stop);
}

std::expected<void, std::string> filer_rename(const PaneTarget& target, const std::string& path,
                                              const std::string& old_name, const std::string& new_name,
                                              const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kEntryRules, backend, ctx));
  if (auto ok = check_operands({path, old_name, new_name}); !ok) return ok;
  return route->rename(path, old_name, new_name);
}

std::expected<void, std::string> filer_chmod(const PaneTarget& target, const std::string& path,
                                             const std::optional<std::string>& mode, const std::optional<std::string>& owner,
                                             const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kEntryRules, backend, ctx));
  // Absent values are checked as empty texts, but the optionals themselves go to the route, which
  // can still tell "not given" from "empty".
  if (auto ok = check_operands({path, mode.value_or(""), owner.value_or("")}); !ok) return ok;
  return route->chmod(path, mode, owner);
}

}  // namespace bq::filer
