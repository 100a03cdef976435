#include "panes/pane_registry.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/diag.hpp"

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

// The next id that no listed pane holds, advancing the counter past it. `ids` is locked by the caller.
std::optional<std::uint8_t> take_free_id(AppState& s, const std::vector<std::uint8_t>& ids) {
  std::lock_guard lock(s.next_id_mutex);
  for (std::size_t step = 0; step < kIdCount; ++step) {
    const auto id = static_cast<std::uint8_t>(s.next_id + step);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    s.next_id = static_cast<std::uint8_t>(id + 1);
    return id;
  }
  return std::nullopt;
}

// Forgets everything the registry holds for the pane besides its place in the list; ends its program.
void forget_pane(AppState& s, std::uint8_t id) {
  end_program(s, id);
  s.statuses->erase(id);
  std::shared_ptr<PaneLog> log;
  {
    std::lock_guard lock(s.log_files_mutex);
    if (auto it = s.log_files.find(id); it != s.log_files.end()) {
      log = std::move(it->second);
      s.log_files.erase(it);
    }
  }
}

void delete_log_file(std::uint8_t id) {
  if (auto path = pane_log_path(id)) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

}  // namespace

GridConfig grid_shape(std::size_t count) {
  if (count == 0) return {};
  auto r = static_cast<std::size_t>(std::sqrt(static_cast<double>(count)));
  while (r > 0 && count % r != 0) --r;
  return GridConfig{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(count / r), {}};
}

void end_program(AppState& s, std::uint8_t pane_id) {
  std::unique_ptr<LocalPane> program;
  {
    std::lock_guard lock(s.programs_mutex);
    if (auto it = s.programs.find(pane_id); it != s.programs.end()) {
      program = std::move(it->second);
      s.programs.erase(it);
    }
  }
  // Destroying the handle ends the program: no more reports, hang-up in the pane's own thread.
}

GridConfig open_pane(AppState& s) {
  std::lock_guard lock(s.pane_ids_mutex);
  const auto id = take_free_id(s, s.pane_ids);
  if (!id) {
    lib::diag("open_pane", "all 256 pane ids are in use; no pane added");
    return shaped(s.pane_ids);
  }
  s.pane_ids.push_back(*id);
  lib::diag("open_pane", fmt::format("added pane_id: {}", *id));
  return shaped(s.pane_ids);
}

GridConfig open_pane_after(AppState& s, std::uint8_t after_id) {
  std::lock_guard lock(s.pane_ids_mutex);
  const auto id = take_free_id(s, s.pane_ids);
  if (!id) {
    lib::diag("open_pane_after", "all 256 pane ids are in use; no pane added");
    return shaped(s.pane_ids);
  }
  auto at = std::find(s.pane_ids.begin(), s.pane_ids.end(), after_id);
  const auto pos = at == s.pane_ids.end() ? s.pane_ids.size() : static_cast<std::size_t>(at - s.pane_ids.begin()) + 1;
  s.pane_ids.insert(s.pane_ids.begin() + static_cast<std::ptrdiff_t>(pos), *id);
  lib::diag("open_pane_after", fmt::format("added pane_id: {} at pos: {} (after: {})", *id, pos, after_id));
  return shaped(s.pane_ids);
}

GridConfig close_pane(AppState& s, std::uint8_t pane_id) {
  lib::diag("close_pane", fmt::format("pane_id: {}", pane_id));
  forget_pane(s, pane_id);
  delete_log_file(pane_id);
  std::lock_guard lock(s.pane_ids_mutex);
  std::erase(s.pane_ids, pane_id);
  auto grid = shaped(s.pane_ids);
  lib::diag("close_pane", fmt::format("remaining pane_ids: [{}], grid: {}x{}", fmt::join(s.pane_ids, ", "), grid.rows, grid.cols));
  return grid;
}

GridConfig restore_panes(AppState& s, std::span<const std::uint8_t> ids, std::uint8_t rows, std::uint8_t cols) {
  std::lock_guard ids_lock(s.pane_ids_mutex);
  for (const auto id : ids) {
    s.pane_ids.push_back(id);
    s.statuses->set(id, PaneStatus::Disconnected, nullptr);
    std::lock_guard lock(s.next_id_mutex);
    if (id >= s.next_id) s.next_id = static_cast<std::uint8_t>(id + 1);
  }
  lib::diag("restore_panes", fmt::format("restored [{}], grid: {}x{}", fmt::join(ids, ", "), rows, cols));
  return answer(rows, cols, s.pane_ids);
}

GridConfig reset_panes(AppState& s) {
  std::vector<std::unique_ptr<LocalPane>> programs;
  {
    std::lock_guard lock(s.programs_mutex);
    for (auto& [id, program] : s.programs) programs.push_back(std::move(program));
    s.programs.clear();
  }
  programs.clear();  // ends them all
  s.statuses->clear();
  {
    std::lock_guard lock(s.log_files_mutex);
    s.log_files.clear();
  }
  {
    std::lock_guard lock(s.pane_ids_mutex);
    s.pane_ids.clear();
  }
  std::lock_guard lock(s.next_id_mutex);
  s.next_id = 0;
  return {};
}

GridConfig change_grid_config(AppState& s, std::uint8_t rows, std::uint8_t cols) {
  // Computed wide and capped at the number of ids: 16 x 16 is 256 panes, not 0 (which would close all).
  const std::size_t target = std::min<std::size_t>(std::size_t{rows} * cols, kIdCount);
  std::lock_guard lock(s.pane_ids_mutex);
  const std::size_t n = s.pane_ids.size();
  lib::diag("change_grid_config", fmt::format("rows: {}, cols: {}, pane_count: {} → {}", rows, cols, n, target));
  if (target < n) {
    for (std::size_t i = target; i < n; ++i) {
      const auto id = s.pane_ids[i];
      forget_pane(s, id);
      delete_log_file(id);
      lib::diag("change_grid_config", fmt::format("removed pane_id: {}", id));
    }
    s.pane_ids.resize(target);
  }
  for (std::size_t i = n; i < target; ++i) {
    const auto id = take_free_id(s, s.pane_ids);
    if (!id) {
      lib::diag("change_grid_config", "all 256 pane ids are in use; no more panes added");
      break;
    }
    s.pane_ids.push_back(*id);
    lib::diag("change_grid_config", fmt::format("added pane_id: {}", *id));
  }
  return answer(rows, cols, s.pane_ids);
}

}  // namespace bq::panes
