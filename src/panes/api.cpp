#include "panes/api.hpp"

namespace bq::panes {

std::expected<std::filesystem::path, std::string> flushed_pane_log_path(AppState& state, std::uint8_t pane_id) {
  if (auto log = pane_log_handle(state, pane_id)) log->flush();
  return pane_log_path(pane_id);
}

std::shared_ptr<PaneLog> pane_log_handle(AppState& state, std::uint8_t pane_id) {
  std::lock_guard lock(state.log_files_mutex);
  auto it = state.log_files.find(pane_id);
  return it == state.log_files.end() ? nullptr : it->second;
}

}  // namespace bq::panes
