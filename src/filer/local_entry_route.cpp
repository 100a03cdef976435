// The route of a pane of this machine: its own file system, a leading "~" expanded.
#include "filer/entry_routes.hpp"
#include "filer/local_entry_ops.hpp"
#include "filer/local_list_dir.hpp"

namespace bq::filer {
namespace {

class LocalEntryRoute final : public EntryRoute {
public:
  std::expected<DirListing, std::string> list(const std::string& path) override { return local_list_dir_impl(path); }
  Result make_dir(const std::string& path, const std::string& name) override { return local_mkdir(path, name); }
  Result touch(const std::string& path, const std::string& name) override { return local_touch(path, name); }
  Result remove(const std::string& path, const WorkStop&) override { return local_delete(path); }
  Result rename(const std::string& path, const std::string& old_name, const std::string& new_name) override {
    return local_rename(path, old_name, new_name);
  }
  Result chmod(const std::string& path, const std::optional<std::string>& mode,
               const std::optional<std::string>& owner) override {
    return local_chmod(path, mode, owner);
  }
};

}  // namespace

std::unique_ptr<EntryRoute> local_entry_route() { return std::make_unique<LocalEntryRoute>(); }

}  // namespace bq::filer
