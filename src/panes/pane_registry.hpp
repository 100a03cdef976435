#pragma once
// The pane registry: pane ids in workspace order, the id counter, and per pane its running program, its
// connection status and its open log file. Each of these has its own lock, private to the registry;
// where several are held they are taken in the order pane ids, programs, statuses, log files, next id.
// The grid operations answer the grid: the ordered ids and a shape.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lib/owned_threads.hpp"
#include "panes/live_workspace.hpp"
#include "panes/pane_log.hpp"
#include "panes/pane_program.hpp"
#include "panes/pane_status.hpp"
#include "panes/records.hpp"

namespace bq::panes {

// rows = the largest divisor of `count` not above its square root, cols = count / rows; (0, 0) for 0.
GridConfig grid_shape(std::size_t count);

class PaneRegistry {
public:
  // A new pane at the end, with the next id that is not live; no pane when all 256 ids are live.
  GridConfig open_pane();
  // A new pane just after the first `after_id`, or at the end when that id is not listed.
  GridConfig open_pane_after(std::uint8_t after_id);
  // Ends the pane's program, forgets its status and log handle, deletes its log file and removes every
  // occurrence of the id.
  GridConfig close_pane(std::uint8_t pane_id);
  // Appends the ids as `Disconnected` panes; answers the given shape.
  GridConfig restore_panes(std::span<const std::uint8_t> ids, std::uint8_t rows, std::uint8_t cols);
  // Resets the registry: every program ended, every map and the list emptied, ids from 0 again. Logs stay.
  GridConfig reset_panes();
  // Grows or shrinks the list to rows * cols panes (at most 256); answers the given shape.
  GridConfig change_grid_config(std::uint8_t rows, std::uint8_t cols);

  // Terminal and file panes alike, in workspace order (restore_panes may repeat an id).
  std::vector<std::uint8_t> pane_ids() const;

  // The pane's running program, replacing (and so ending) the one it had.
  void set_program(std::uint8_t pane_id, std::unique_ptr<PaneProgram> program);
  // Removes the pane's program from the registry and ends it; nothing happens when it has none.
  void end_program(std::uint8_t pane_id);
  // Runs `f(program)` under the programs lock; false when the pane has no program. `f` must not block.
  template <class F>
  bool with_program(std::uint8_t pane_id, F&& f) {
    std::lock_guard lock(programs_mutex_);
    auto it = programs_.find(pane_id);
    if (it == programs_.end()) return false;
    std::forward<F>(f)(*it->second);
    return true;
  }

  // Connection status of each pane; shared with the programs' threads.
  const std::shared_ptr<StatusBoard>& statuses() const { return statuses_; }

  // The open log of each terminal pane; a pane's program appends through the handle it was given.
  void set_log(std::uint8_t pane_id, std::shared_ptr<PaneLog> log);
  void forget_log(std::uint8_t pane_id);
  // The pane's current log handle, or null when it has none.
  std::shared_ptr<PaneLog> log(std::uint8_t pane_id) const;

  // The page's description of its workspace, for a page that takes the live panes over.
  WorkspaceNote& workspace_note() { return workspace_note_; }

  // The threads of the local panes' programs: a program ended goes on hanging up on its thread.
  lib::OwnedThreads& program_threads() { return program_threads_; }

private:
  std::optional<std::uint8_t> take_free_id();
  void forget_pane(std::uint8_t id);

  mutable std::mutex pane_ids_mutex_;
  std::vector<std::uint8_t> pane_ids_;
  std::mutex programs_mutex_;
  std::map<std::uint8_t, std::unique_ptr<PaneProgram>> programs_;
  const std::shared_ptr<StatusBoard> statuses_ = std::make_shared<StatusBoard>();
  mutable std::mutex log_files_mutex_;
  std::map<std::uint8_t, std::shared_ptr<PaneLog>> log_files_;
  std::mutex next_id_mutex_;
  std::uint8_t next_id_ = 0;
  WorkspaceNote workspace_note_;
  // Last: they stop (each hanging its program up) and are joined before the maps above go.
  lib::OwnedThreads program_threads_;
};

}  // namespace bq::panes
