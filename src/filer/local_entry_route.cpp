// The route of a pane of this machine: its own file system, a leading "~" expanded.
#include "base/try.hpp"
#include "filer/conflict_checks.hpp"
#include "filer/fetch_copy.hpp"
#include "filer/entry_routes.hpp"
#include "filer/local_entry_ops.hpp"
#include "filer/local_list_dir.hpp"
#include "filer/local_paste.hpp"
#include "filer/paste_items.hpp"
#include "filer/runners.hpp"
#include "platform/home.hpp"

namespace bq::filer {
namespace {

// Holds no state of its own: each override forwards to a function that does the work, and tilde
// expansion is left to those functions except in stamp.
class LocalEntryRoute final : public EntryRoute {
public:
  std::expected<DirListing, std::string> list(const std::string& path) override { return local_list_dir_impl(path); }
  Result make_dir(const std::string& path, const std::string& name) override { return local_mkdir(path, name); }
  Result touch(const std::string& path, const std::string& name) override { return local_touch(path, name); }
  // The stop is not passed on, so a cancel given through it does not reach local_delete.
  Result remove(const std::string& path, const WorkStop&) override { return local_delete(path); }
  Result rename(const std::string& path, const std::string& old_name, const std::string& new_name) override {
    return local_rename(path, old_name, new_name);
  }
  Result chmod(const std::string& path, const std::optional<std::string>& mode,
               const std::optional<std::string>& owner) override {
    return local_chmod(path, mode, owner);
  }
  std::expected<std::vector<bool>, std::string> exist(const std::vector<ExistenceTest>& tests) override {
    return run_existence_tests(nullptr, tests);
  }
  Result paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest, const WorkStop& stop) override {
    // The lambda handles one entry of the plan. Only a copy receives the stop, because it can run
    // long; a move is a single rename with no midpoint to stop at.
    return paste_each(kind, plan, stop, [&](const PasteEntry& e) {
      return kind == Paste::Copy ? local_copy(e, dest, stop.work()) : local_move(e, dest);
    });
  }
  // A failed expansion returns from here as the error, before local_stamp is called.
  Stamp stamp(const std::string& path) override { return local_stamp(BQ_TRY(platform::expand_tilde(path))); }
  Result fetch(const std::string& remote, const std::filesystem::path& partial) override {
    return fetch_local_copy(remote, partial);
  }
};

}  // namespace

// The class is local to this source file, so other code obtains the route through this function
// and owns the object it returns.
std::unique_ptr<EntryRoute> local_entry_route() { return std::make_unique<LocalEntryRoute>(); }

}  // namespace bq::filer
