#pragma once
// The five implementations of EntryRoute, opened by open_entry_route alone.
#include <memory>

#include "filer/entry_route.hpp"

namespace bq::filer {

std::unique_ptr<EntryRoute> local_entry_route();
std::unique_ptr<EntryRoute> wsl_entry_route();
// The remote routes: only for a chosen route, whose alias is checked.
std::unique_ptr<EntryRoute> ssh_entry_route(const Route& route, lib::CallContext* ctx);
std::unique_ptr<EntryRoute> external_sftp_entry_route(const Route& route, lib::CallContext* ctx);
std::unique_ptr<EntryRoute> builtin_sftp_entry_route(const Route& route, lib::CallContext* ctx);

}  // namespace bq::filer
