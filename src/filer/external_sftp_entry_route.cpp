// The route of a pane under the external SFTP backend: listings, stamps and fetches go over its
// `ssh -s … sftp` connection; the steps that change entries are the SSH command route's.
#include <fmt/format.h>

#include "filer/entry_routes.hpp"
#include "filer/fetch_copy.hpp"
#include "filer/sftp_entry_ops.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_entry_route.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

class ExternalSftpEntryRoute final : public SshEntryRoute {
public:
  using SshEntryRoute::SshEntryRoute;
  std::expected<DirListing, std::string> list(const std::string& path) override {
    return external_sftp_list_dir(route_, path, ctx_);
  }

  // Over the pane's SFTP connection, like its listing: the questions before an upload need no shell.
  std::expected<std::vector<bool>, std::string> exist(const std::vector<ExistenceTest>& tests) override {
    if (!route_.pane_id) return SshEntryRoute::exist(tests);
    auto client = transfer::get_external_sftp_connection(ctx_, *route_.pane_id, route_.host);
    if (!client) return std::unexpected(std::move(client).error());
    auto found = sftp_exist(**client, tests, [](const std::string& p) { return p; });
    if (!found) return std::unexpected(fmt::format("SFTP check failed: {}", found.error().text()));
    return *found;
  }

  Stamp stamp(const std::string& path) override {
    auto client = transfer::get_external_sftp_connection(ctx_, route_.pane_id.value_or(0), route_.host);
    if (!client) return std::unexpected(std::move(client).error());
    return sftp_stamp(**client, path);
  }

  Result fetch(const std::string& remote, const std::filesystem::path& partial) override {
    return fetch_sftp_copy(ctx_, remote, partial, [&](lib::CallContext& c) {
      return transfer::external_sftp_fetch_file(c, route_.pane_id.value_or(0), route_.host, remote, partial.string());
    });
  }
};

}  // namespace

std::unique_ptr<EntryRoute> external_sftp_entry_route(const Route& route, lib::CallContext* ctx) {
  return std::make_unique<ExternalSftpEntryRoute>(route, ctx);
}

}  // namespace bq::filer
