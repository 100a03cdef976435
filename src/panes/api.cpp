#include "panes/api.hpp"

namespace bq::panes {

std::expected<std::filesystem::path, std::string> flushed_pane_log_path(AppState& state, std::uint8_t pane_id) {
  if (auto log = pane_log_handle(state, pane_id)) log->flush();
  return pane_log_path(pane_id);
}

std::shared_ptr<PaneLog> pane_log_handle(AppState& state, std::uint8_t pane_id) {
  return state.log(pane_id);
}

}  // namespace bq::panes
