#include "panes/commands.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/sinks.hpp"
#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "panes/api.hpp"
#include "panes/live_workspace.hpp"
#include "panes/log_commands.hpp"
#include "panes/pane_close_listeners.hpp"
#include "panes/pane_registry.hpp"
#include "panes/pty_commands.hpp"
#include "settings/api.hpp"

namespace bq::panes {
namespace {

// The ids of the panes at list positions from `first` on: those a grid change removes.
std::vector<std::uint8_t> pane_ids_from(const AppState& state, std::size_t first) {
  auto ids = state.pane_ids();
  if (first >= ids.size()) return {};
  return {ids.begin() + static_cast<std::ptrdiff_t>(first), ids.end()};
}

using lib::Args;
using lib::CallContext;
using lib::CommandResult;

CommandResult grid(const GridConfig& g) { return json::to_json(g); }

// What other areas keep for the pane goes with it (nothing to tell when none listens).
void notify_pane_closed(const CallContext& c, std::uint8_t pane_id) {
  if (const auto listeners = c.shared_state<PaneCloseListeners>()) listeners->notify(pane_id);
}

// Removed panes' output is not shown to a page that takes over later (after their programs ended,
// so that nothing they still printed comes back).
void forget_output(const CallContext& c, const std::vector<std::uint8_t>& removed) {
  for (const auto id : removed) c.events().forget_output(id);
}

// Measured after the pane's handle is flushed, so buffered output counts; through the handle, so a
// log whose name was removed still counts what it holds.
LogFileInfo flushed_log_info(AppState& state, std::uint8_t pane_id) {
  auto path = flushed_pane_log_path(state, pane_id);
  if (const auto log = pane_log_handle(state, pane_id); log && log->file() >= 0) return inspect_log_file(log->file());
  return path ? inspect_log_file(*path) : LogFileInfo{};
}

CommandResult register_log_file(const Args& a, CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  const auto pane_id = a.u8("paneId");
  auto path = pane_log_path(pane_id);
  auto log = path ? PaneLog::open(*path, PaneLog::Open::Append) : std::unexpected(path.error());
  if (!log) {
    base::diag("register_log_file", fmt::format("Failed to open log for pane {}: {}", pane_id, log.error()));
    log = PaneLog::unopened(path.value_or(std::filesystem::path()), log.error());
  } else {
    base::diag("register_log_file", fmt::format("Opened log for pane_id: {} ({})", pane_id, path->string()));
  }
  // A log that cannot be kept, or that an earlier run left with a gap, is told at once: the restored
  // pane may show no output for a long while.
  if (auto lost = (*log)->take_unreported_loss()) emit_log_incomplete(ctx.events(), pane_id, *lost);
  state.set_log(pane_id, std::move(*log));
  return lib::ok_null();
}

CommandResult get_pane_log_size(const Args& a, CallContext& ctx) {
  const auto pane_id = a.u8("paneId");
  const auto info = flushed_log_info(ctx.state<AppState>(), pane_id);
  base::diag("get_pane_log_size", fmt::format("Pane {} log size: {} bytes", pane_id, info.size));
  return info.size;
}

CommandResult get_pane_log_metadata(const Args& a, CallContext& ctx) {
  const auto pane_id = a.u8("paneId");
  auto& state = ctx.state<AppState>();
  const auto info = flushed_log_info(state, pane_id);
  const auto log = pane_log_handle(state, pane_id);
  const auto loss = log ? log->loss() : std::nullopt;
  return json::to_json(PaneLogMetadata{info.size, info.modified_ms, pane_log_file_name(pane_id),
                                       loss ? std::optional(loss->logged_bytes) : std::nullopt});
}

CommandResult cleanup_logs(const Args&, CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  for (const auto id : state.pane_ids()) {
    if (auto path = pane_log_path(id)) remove_log_file(*path);
    base::diag("cleanup_logs", fmt::format("Deleted log for pane_id: {}", id));
  }
  return lib::ok_null();
}

// The interface language, which the native dialogs' titles follow ("en" when settings are absent).
std::string interface_language(lib::CallContext& ctx) {
  const auto settings = ctx.shared_state<settings::SettingsState>();
  return settings ? settings->copy().language : std::string("en");
}

}  // namespace

// close_pane and the grid commands tell the pane-close listeners of every pane they remove (a file
// pane's SFTP connections go with it). Closing the built-in SSH sessions of removed panes belongs to
// that area; its close calls join these commands when it is built.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode;
  const std::vector<std::string_view> registry_and_sessions = {"state", "builtinTerminals", "builtinSftp"};
  const std::vector<std::string_view> starter = {"state", "settingsState", "builtinTerminals", "promptBroker", "appHandle"};
  const std::vector<lib::ArgSpec> start_args = {
      {"paneId", A::U8}, {"cols", A::U16}, {"rows", A::U16}, {"host", A::Text}, {"shellType", A::Text}};

  t.add({"open_pane", Mode::Sync, {}, {"state"},
         [](const Args&, CallContext& c) { return grid(c.state<AppState>().open_pane()); }});
  t.add({"open_pane_after", Mode::Sync, {{"afterId", A::U8}}, {"state"},
         [](const Args& a, CallContext& c) { return grid(c.state<AppState>().open_pane_after(a.u8("afterId"))); }});
  t.add({"close_pane", Mode::Sync, {{"paneId", A::U8}}, registry_and_sessions, [](const Args& a, CallContext& c) {
           notify_pane_closed(c, a.u8("paneId"));
           auto answer = c.state<AppState>().close_pane(a.u8("paneId"));
           forget_output(c, {a.u8("paneId")});
           return grid(answer);
         }});
  t.add({"restore_panes", Mode::Sync, {{"paneIds", A::U8List}, {"rows", A::U8}, {"cols", A::U8}}, {"state"},
         [](const Args& a, CallContext& c) {
           return grid(c.state<AppState>().restore_panes(a.u8s("paneIds"), a.u8("rows"), a.u8("cols")));
         }});
  t.add({"get_grid_config", Mode::Sync, {}, registry_and_sessions,
         [](const Args&, CallContext& c) {
           const auto removed = pane_ids_from(c.state<AppState>(), 0);
           for (const auto id : removed) notify_pane_closed(c, id);
           auto answer = c.state<AppState>().reset_panes();
           forget_output(c, removed);
           return grid(answer);
         }});
  t.add({"change_grid_config", Mode::Sync, {{"rows", A::U8}, {"cols", A::U8}}, registry_and_sessions,
         [](const Args& a, CallContext& c) {
           const std::size_t kept = std::size_t{a.u8("rows")} * a.u8("cols");
           const auto removed = pane_ids_from(c.state<AppState>(), kept);
           for (const auto id : removed) notify_pane_closed(c, id);
           auto answer = c.state<AppState>().change_grid_config(a.u8("rows"), a.u8("cols"));
           forget_output(c, removed);
           return grid(answer);
         }});

  t.add({"get_live_workspace", Mode::Sync, {}, {"state"}, get_live_workspace});
  t.add({"set_live_workspace", Mode::Sync, {{"workspace", A::Text}}, {"state"}, set_live_workspace});

  // The keystrokes for a pane whose program these start wait until it has started.
  t.add({"init_pty", Mode::Sync, start_args, starter, init_pty, lib::PaneOrder::KeysWait});
  t.add({"reconnect_pane", Mode::Sync, start_args, starter, reconnect_pane, lib::PaneOrder::KeysWait});
  // Keystrokes wait for no slow command: the body only queues the bytes for the pane's own thread,
  // under the registry's lock.
  t.add({"pty_write", Mode::Direct, {{"paneId", A::U8}, {"data", A::Text}}, {"state", "builtinTerminals"}, pty_write});
  // A size goes the keystrokes' way, so that the keys typed after it never reach the program before it
  // (behind a slow command, a command typed right after a resize would run at the old size).
  t.add({"set_pty_size", Mode::Direct, {{"paneId", A::U8}, {"cols", A::U16}, {"rows", A::U16}}, {"state", "builtinTerminals"},
         set_pty_size});

  t.add({"register_log_file", Mode::Sync, {{"paneId", A::U8}}, {"state"}, register_log_file});
  t.add({"get_pane_log_size", Mode::Sync, {{"paneId", A::U8}}, {"state"}, get_pane_log_size});
  t.add({"get_pane_log_metadata", Mode::Sync, {{"paneId", A::U8}}, {"state"}, get_pane_log_metadata});
  t.add({"cleanup_logs", Mode::Sync, {}, {"state"}, cleanup_logs});

  t.add({"save_log", Mode::Async, {{"paneId", A::U8}, {"paneName", A::Text}}, {"app", "state", "settingsState"},
         [](const Args& a, CallContext& ctx) -> CommandResult {
           return lib::from(save_log(ctx.state<AppState>(), ctx.state<SavePrefs>(), ctx.app(), a.u8("paneId"),
                                     a.text("paneName"), interface_language(ctx)));
         }});
  t.add({"save_logs_to_directory", Mode::Async,
         {{"paneData", A::RecordList, lib::list_reader<BatchLogSaveItem>()}, {"directory", A::Text}}, {"app", "state"},
         [](const Args& a, CallContext& ctx) -> CommandResult {
           return lib::from(save_logs_to_directory(ctx.state<AppState>(), a.record<std::vector<BatchLogSaveItem>>("paneData"),
                                                   a.text("directory")));
         }});
  // Window: the folder dialog is the toolkit's, shown from its own thread.
  t.add({"select_save_log_directory", Mode::Window, {}, {"app", "settingsState"}, [](const Args&, CallContext& ctx) -> CommandResult {
           return lib::from(select_save_log_directory(ctx.state<SavePrefs>(), ctx.app(), interface_language(ctx)));
         }});
}

}  // namespace bq::panes
