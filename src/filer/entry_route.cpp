/*
 * Turns a pane's target into the object that serves its entries. The first overload has the route
 * chosen and passes it on; the second maps the route's kind to one implementation. A failed choice
 * returns its error before any route object is built.
 */
#include "filer/entry_route.hpp"

#include "base/try.hpp"
#include "filer/entry_routes.hpp"

namespace bq::filer {

std::expected<std::unique_ptr<EntryRoute>, std::string> open_entry_route(const PaneTarget& target, const RouteRules& rules,
                                                                        const BackendReader& backend, lib::CallContext* ctx) {
  return open_entry_route(BQ_TRY(transfer::choose_route(target, rules, backend)), ctx);
}

std::expected<std::unique_ptr<EntryRoute>, std::string> open_entry_route(const Route& route, lib::CallContext* ctx) {
  switch (route.kind) {
    case RouteKind::Local: return local_entry_route();
    case RouteKind::Wsl: return wsl_entry_route();
    case RouteKind::SshCommand: return ssh_entry_route(route, ctx);
    case RouteKind::ExternalSftp: return external_sftp_entry_route(route, ctx);
    case RouteKind::BuiltinSftp: return builtin_sftp_entry_route(route, ctx);
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return std::unexpected(std::string("Unknown file route"));
}

}  // namespace bq::filer
