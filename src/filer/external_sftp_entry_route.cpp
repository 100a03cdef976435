// The route of a pane under the external SFTP backend: what its `ssh -s … sftp` connection serves
// goes over it; the steps that change entries are the SSH command route's.
#include "filer/entry_routes.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_entry_route.hpp"

namespace bq::filer {
namespace {

class ExternalSftpEntryRoute final : public SshEntryRoute {
public:
  using SshEntryRoute::SshEntryRoute;
  std::expected<DirListing, std::string> list(const std::string& path) override {
    return external_sftp_list_dir(route_, path, ctx_);
  }
};

}  // namespace

std::unique_ptr<EntryRoute> external_sftp_entry_route(const Route& route, lib::CallContext* ctx) {
  return std::make_unique<ExternalSftpEntryRoute>(route, ctx);
}

}  // namespace bq::filer
