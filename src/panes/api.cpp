/*
 * Reaches a pane's log and program through the registry by pane id alone.
 */
#include "panes/api.hpp"

#include <fmt/format.h>

namespace bq::panes {

std::expected<std::filesystem::path, std::string> flushed_pane_log_path(AppState& state, std::uint8_t pane_id) {
  // A pane without a log handle skips the flush and still gets its path.
  if (auto log = pane_log_handle(state, pane_id)) log->flush();
  return pane_log_path(pane_id);
}

std::shared_ptr<PaneLog> pane_log_handle(AppState& state, std::uint8_t pane_id) {
  return state.log(pane_id);
}

std::expected<void, std::string> write_at_password_prompt(AppState& state, std::uint8_t pane_id, std::string_view secret) {
  // with_program tells only whether a program was there, so the write's own result comes out
  // through this captured flag.
  bool written = false;
  const bool has_program =
      state.with_program(pane_id, [&](PaneProgram& program) { written = program.write_at_password_prompt(secret); });
  if (!has_program) return std::unexpected(fmt::format("pane {} has no running program", pane_id));
  if (!written) return std::unexpected(fmt::format("pane {} is not showing a password prompt", pane_id));
  return {};
}

}  // namespace bq::panes
