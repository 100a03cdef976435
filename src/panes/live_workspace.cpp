/*
 * Stores one workspace text, the last one set, and answers it together with the registry's pane
 * ids and statuses, each read by its own call.
 */
#include "panes/live_workspace.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "panes/app_state.hpp"

namespace bq::panes {

lib::CommandResult set_live_workspace(const lib::Args& a, lib::CallContext& ctx) {
  auto text = a.text("workspace");
  // The limit counts bytes, not characters: 1048576 pass, 1048577 are refused and the earlier text
  // stays.
  if (text.size() > WorkspaceNote::kMaxBytes) {
    return lib::fail(fmt::format("workspace description too large: {} bytes (at most {})", text.size(), WorkspaceNote::kMaxBytes));
  }
  ctx.state<AppState>().workspace_note().set(std::move(text));
  return lib::ok_null();
}

lib::CommandResult get_live_workspace(const lib::Args&, lib::CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  const auto ids = state.pane_ids();
  Json statuses = Json::array();
  for (const auto id : ids) {
    const auto status = state.statuses()->get(id);
    // Such a pane is still in pane_ids, so match statuses by pane_id, not by position.
    if (!status) continue;
    statuses.push_back({{"pane_id", id}, {"status", std::string(enum_words(PaneStatus{})[static_cast<std::size_t>(*status)])}});
  }
  const auto note = state.workspace_note().get();
  base::diag("get_live_workspace", fmt::format("{} live panes", ids.size()));
  // Null means never set; an empty text comes back as an empty string.
  return Json{{"pane_ids", ids}, {"statuses", std::move(statuses)}, {"workspace", note ? Json(*note) : Json(nullptr)}};
}

}  // namespace bq::panes
