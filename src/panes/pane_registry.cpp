/*
 * Tracks the live panes as an ordered list of distinct ids and, in separate maps keyed by id, what
 * belongs to each. Operations that change the list hold its lock while they pick ids and build the
 * answer, so an id cannot be handed out twice. Closing or shrinking goes through forget_pane and
 * then deletes the log file, whereas a reset leaves the files. Programs and log handles are moved
 * out of their maps under the lock and destroyed after it is released, since their destructors do
 * real work.
 */
#include "panes/pane_registry.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"

namespace bq::panes {
namespace {

constexpr std::size_t kIdCount = 256;

GridConfig answer(std::uint8_t rows, std::uint8_t cols, const std::vector<std::uint8_t>& ids) {
  return GridConfig{rows, cols, ids};
}

GridConfig shaped(const std::vector<std::uint8_t>& ids) {
  auto grid = grid_shape(ids.size());
  grid.pane_ids = ids;
  return grid;
}

// When the log's directory cannot be had, nothing is deleted and the caller is not told.
void delete_log_file(std::uint8_t id) {
  if (auto path = pane_log_path(id)) remove_log_file(*path);
}

}  // namespace

// Starts at the root rounded down and steps to a divisor: 12 starts at 3 and gives 3 x 4, while 7
// starts at 2 and falls to 1 x 7.
GridConfig grid_shape(std::size_t count) {
  if (count == 0) return {};
  auto r = static_cast<std::size_t>(std::sqrt(static_cast<double>(count)));
  while (r > 0 && count % r != 0) --r;
  // Both casts fit for up to 256 panes: 255 or fewer cannot exceed 255 columns, and 256 gives 16 x
  // 16.
  return GridConfig{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(count / r), {}};
}

// The next id that no listed pane holds, advancing the counter past it. The ids are locked by the caller.
std::optional<std::uint8_t> PaneRegistry::take_free_id() {
  std::lock_guard lock(next_id_mutex_);
  for (std::size_t step = 0; step < kIdCount; ++step) {
    // The cast wraps the search around: from 254, step 3 gives 257, which is id 1. So 256 steps
    // try every id once.
    const auto id = static_cast<std::uint8_t>(next_id_ + step);
    if (std::find(pane_ids_.begin(), pane_ids_.end(), id) != pane_ids_.end()) continue;
    next_id_ = static_cast<std::uint8_t>(id + 1);
    return id;
  }
  return std::nullopt;
}

// Forgets everything the registry holds for the pane besides its place in the list; ends its program.
void PaneRegistry::forget_pane(std::uint8_t id) {
  // The program goes first: once its handle is destroyed it reports no more, so it cannot bring
  // back the status erased next.
  end_program(id);
  statuses_->erase(id);
  forget_log(id);
}

std::vector<std::uint8_t> PaneRegistry::pane_ids() const {
  std::lock_guard lock(pane_ids_mutex_);
  return pane_ids_;
}

void PaneRegistry::set_program(std::uint8_t pane_id, std::unique_ptr<PaneProgram> program) {
  std::unique_ptr<PaneProgram> old;
  {
    std::lock_guard lock(programs_mutex_);
    // For a pane without a program, operator[] makes an empty entry, and the exchange yields null.
    old = std::exchange(programs_[pane_id], std::move(program));
  }
  // The replaced program ends here, outside the lock.
}

void PaneRegistry::end_program(std::uint8_t pane_id) {
  std::unique_ptr<PaneProgram> program;
  {
    std::lock_guard lock(programs_mutex_);
    if (auto it = programs_.find(pane_id); it != programs_.end()) {
      program = std::move(it->second);
      programs_.erase(it);
    }
  }
  // Destroying the handle ends the program: no more reports, the rest happens in its own thread.
}

void PaneRegistry::set_log(std::uint8_t pane_id, std::shared_ptr<PaneLog> log) {
  std::lock_guard lock(log_files_mutex_);
  log_files_[pane_id] = std::move(log);
}

void PaneRegistry::forget_log(std::uint8_t pane_id) {
  // Declared outside the locked block: if this is the last handle, its destructor flushes to disk,
  // which should not hold up other panes' log lookups.
  std::shared_ptr<PaneLog> log;
  {
    std::lock_guard lock(log_files_mutex_);
    if (auto it = log_files_.find(pane_id); it != log_files_.end()) {
      log = std::move(it->second);
      log_files_.erase(it);
    }
  }
}

std::shared_ptr<PaneLog> PaneRegistry::log(std::uint8_t pane_id) const {
  std::lock_guard lock(log_files_mutex_);
  auto it = log_files_.find(pane_id);
  // The caller shares ownership, so the log stays open for it even if the registry forgets the
  // pane meanwhile.
  return it == log_files_.end() ? nullptr : it->second;
}

GridConfig PaneRegistry::open_pane() {
  std::lock_guard lock(pane_ids_mutex_);
  // Needs the list lock taken above, and keeps it until the id is listed; otherwise two callers
  // could be given the same one.
  const auto id = take_free_id();
  if (!id) {
    base::diag("open_pane", "all 256 pane ids are in use; no pane added");
    return shaped(pane_ids_);
  }
  pane_ids_.push_back(*id);
  base::diag("open_pane", fmt::format("added pane_id: {}", *id));
  return shaped(pane_ids_);
}

GridConfig PaneRegistry::open_pane_after(std::uint8_t after_id) {
  std::lock_guard lock(pane_ids_mutex_);
  const auto id = take_free_id();
  if (!id) {
    base::diag("open_pane_after", "all 256 pane ids are in use; no pane added");
    return shaped(pane_ids_);
  }
  auto at = std::find(pane_ids_.begin(), pane_ids_.end(), after_id);
  // With [4, 7, 9] and after_id 7, the index is 1 and the new pane goes in at 2, before 9. An
  // unlisted after_id gives 3, the end.
  const auto pos = at == pane_ids_.end() ? pane_ids_.size() : static_cast<std::size_t>(at - pane_ids_.begin()) + 1;
  pane_ids_.insert(pane_ids_.begin() + static_cast<std::ptrdiff_t>(pos), *id);
  base::diag("open_pane_after", fmt::format("added pane_id: {} at pos: {} (after: {})", *id, pos, after_id));
  return shaped(pane_ids_);
}

GridConfig PaneRegistry::close_pane(std::uint8_t pane_id) {
  base::diag("close_pane", fmt::format("pane_id: {}", pane_id));
  // The id stays listed until its log file is gone. If it were released sooner, a new pane could
  // take the id and have its own log deleted here.
  forget_pane(pane_id);
  delete_log_file(pane_id);
  std::lock_guard lock(pane_ids_mutex_);
  std::erase(pane_ids_, pane_id);
  auto grid = shaped(pane_ids_);
  base::diag("close_pane", fmt::format("remaining pane_ids: [{}], grid: {}x{}", fmt::join(pane_ids_, ", "), grid.rows, grid.cols));
  return grid;
}

GridConfig PaneRegistry::restore_panes(std::span<const std::uint8_t> ids, std::uint8_t rows, std::uint8_t cols) {
  std::lock_guard ids_lock(pane_ids_mutex_);
  for (const auto id : ids) {
    // An id names one pane: one given twice, or one already listed, is not listed again.
    if (std::find(pane_ids_.begin(), pane_ids_.end(), id) != pane_ids_.end()) continue;
    pane_ids_.push_back(id);
    statuses_->set(id, PaneStatus::Disconnected, nullptr);
    std::lock_guard lock(next_id_mutex_);
    // Moves the counter past restored ids: 3 and 7 leave it at 8. Id 255 wraps it to 0, which is
    // harmless because take_free_id skips listed ids.
    if (id >= next_id_) next_id_ = static_cast<std::uint8_t>(id + 1);
  }
  base::diag("restore_panes", fmt::format("restored [{}], grid: {}x{}", fmt::join(ids, ", "), rows, cols));
  // The shape is passed through as given; it is not checked against the number of ids.
  return answer(rows, cols, pane_ids_);
}

GridConfig PaneRegistry::reset_panes() {
  // The locks here are taken one after another, not together, so another thread can see a registry
  // that is only partly emptied.
  std::vector<std::unique_ptr<PaneProgram>> programs;
  {
    std::lock_guard lock(programs_mutex_);
    for (auto& [id, program] : programs_) programs.push_back(std::move(program));
    programs_.clear();
  }
  programs.clear();  // ends them all
  statuses_->clear();
  {
    std::lock_guard lock(log_files_mutex_);
    log_files_.clear();
  }
  {
    std::lock_guard lock(pane_ids_mutex_);
    pane_ids_.clear();
  }
  std::lock_guard lock(next_id_mutex_);
  next_id_ = 0;
  return {};
}

GridConfig PaneRegistry::change_grid_config(std::uint8_t rows, std::uint8_t cols) {
  // Computed wide and capped at the number of ids: 16 x 16 is 256 panes, not 0 (which would close all).
  const std::size_t target = std::min<std::size_t>(std::size_t{rows} * cols, kIdCount);
  std::lock_guard lock(pane_ids_mutex_);
  const std::size_t n = pane_ids_.size();
  base::diag("change_grid_config", fmt::format("rows: {}, cols: {}, pane_count: {} → {}", rows, cols, n, target));
  // Panes go from the end of the list: 1 x 2 with four panes removes indexes 2 and 3. Zero rows or
  // columns makes the target 0 and closes them all.
  if (target < n) {
    for (std::size_t i = target; i < n; ++i) {
      const auto id = pane_ids_[i];
      // Runs with the list lock held, so the locks taken inside must come after it in the
      // registry's lock order.
      forget_pane(id);
      delete_log_file(id);
      base::diag("change_grid_config", fmt::format("removed pane_id: {}", id));
    }
    pane_ids_.resize(target);
  }
  // Does nothing after a shrink, as n is then above the target; going from 4 panes to 2 x 3 adds
  // two.
  for (std::size_t i = n; i < target; ++i) {
    const auto id = take_free_id();
    if (!id) {
      base::diag("change_grid_config", "all 256 pane ids are in use; no more panes added");
      break;
    }
    pane_ids_.push_back(*id);
    base::diag("change_grid_config", fmt::format("added pane_id: {}", *id));
  }
  return answer(rows, cols, pane_ids_);
}

}  // namespace bq::panes
