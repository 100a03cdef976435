#pragma once
// A file pane's entries as its route reaches them, with one implementation for each route: this
// machine, the WSL-style shell, SSH commands, the external SFTP connection and the built-in SFTP
// session. A file-pane command opens its pane's route once (open_entry_route), checks its operands and
// calls it; what differs between the routes is inside them, never in the commands.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filer/pane_route.hpp"
#include "filer/paste_plan.hpp"
#include "filer/records.hpp"
#include "filer/remote_stamp.hpp"
#include "filer/work_stop.hpp"

namespace bq::filer {

// One existence test: `folder_only` asks for a directory (links followed), else for any entry.
struct ExistenceTest {
  std::string path;
  bool folder_only = false;
};

enum class Paste { Copy, Move };

class EntryRoute {
public:
  using Result = std::expected<void, std::string>;
  virtual ~EntryRoute() = default;

  // One folder's entries; "~" is where the route's user starts.
  [[nodiscard]] virtual std::expected<DirListing, std::string> list(const std::string& path) = 0;

  // A folder `name` in `path`. This machine's own route and the SFTP session make exactly that one
  // and fail on an existing entry; the shell routes run `mkdir -p`.
  [[nodiscard]] virtual Result make_dir(const std::string& path, const std::string& name) = 0;
  // An empty file `name` in `path`; an existing entry of the name keeps what it holds.
  [[nodiscard]] virtual Result touch(const std::string& path, const std::string& name) = 0;
  // A file, a link or a whole tree, no link followed; a long walk ends once `stop` is set.
  [[nodiscard]] virtual Result remove(const std::string& path, const WorkStop& stop) = 0;
  // Within `path`; an existing entry of the new name is never replaced.
  [[nodiscard]] virtual Result rename(const std::string& path, const std::string& old_name,
                                      const std::string& new_name) = 0;
  // The mode when there is one, then the owner when there is a non-empty one.
  [[nodiscard]] virtual Result chmod(const std::string& path, const std::optional<std::string>& mode,
                                     const std::optional<std::string>& owner) = 0;

  // One answer per test, in order: whether the entry is there (a dangling link is). Only "no such
  // entry" is an absence; any other failure fails the whole question.
  [[nodiscard]] virtual std::expected<std::vector<bool>, std::string> exist(const std::vector<ExistenceTest>& tests) = 0;

  // Every planned entry into `dest` (the trimmed destination, "" for the root), links kept as links;
  // the first failure ends it, and so does `stop` ("Copy cancelled", "Move cancelled").
  [[nodiscard]] virtual Result paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest,
                                     const WorkStop& stop) = 0;

  // The file's size and last-write time where it lies (what tells a later change); nothing when
  // there is no such file.
  [[nodiscard]] virtual Stamp stamp(const std::string& path) = 0;
  // The file's bytes into the local file `partial` (made anew), which ends as a regular file that is
  // the user's alone (0600).
  [[nodiscard]] virtual Result fetch(const std::string& remote, const std::filesystem::path& partial) = 0;
};

// The pane's route, chosen by the one chooser under `rules`. Opening reaches nothing yet: a session or
// a connection opens at the first step that needs it. `ctx` reaches the SFTP sessions and connections
// and may be null where no SFTP route is taken.
[[nodiscard]] std::expected<std::unique_ptr<EntryRoute>, std::string> open_entry_route(const PaneTarget& target,
                                                                                      const RouteRules& rules,
                                                                                      const BackendReader& backend,
                                                                                      lib::CallContext* ctx);
// The same for a route already chosen.
[[nodiscard]] std::expected<std::unique_ptr<EntryRoute>, std::string> open_entry_route(const Route& route,
                                                                                      lib::CallContext* ctx);

}  // namespace bq::filer
