#include "panes/pty_commands.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"
#include "bridge/sinks.hpp"
#include "panes/app_state.hpp"
#include "panes/builtin_starter.hpp"
#include "panes/local_pane.hpp"
#include "panes/pane_settings.hpp"
#include "panes/program_choice.hpp"
#include "settings/api.hpp"
#include "terminal_transform/api.hpp"

namespace bq::panes {
namespace {

struct StartRequest {
  std::uint8_t pane_id;
  std::uint16_t cols;
  std::uint16_t rows;
  std::string host;
  std::string shell_type;
};

StartRequest read_request(std::string_view command, const lib::Args& a) {
  StartRequest r{a.u8("paneId"), a.u16("cols"), a.u16("rows"), a.text("host"), a.text("shellType")};
  base::diag(command, fmt::format("pane_id: {}, cols: {}, rows: {}, host: {}, shell_type: {}", r.pane_id, r.cols, r.rows,
                                 base::one_line(r.host), base::one_line(r.shell_type)));
  return r;
}

// A pane whose program cannot start says why on its own screen and ends up `Error`, not `Connecting`.
void show_start_failure(AppState& state, bridge::EventSink& events, std::uint8_t pane_id, std::string_view screen) {
  events.emit_pty_output(pane_id, false, true, std::as_bytes(std::span(screen)));
  state.statuses()->set(pane_id, PaneStatus::Error, &events);
}

// A local program's failure, in red on a line of its own.
std::string failure_line(std::string_view why) { return fmt::format("\r\n\x1b[31m{}\x1b[0m\r\n", base::one_line(why)); }

void fail_start(AppState& state, bridge::EventSink& events, const StartRequest& r, const std::string& why) {
  base::diag("spawn_pty", fmt::format("Failed to spawn {} for pane_id {}: {}", base::one_line(r.shell_type), r.pane_id, why));
  show_start_failure(state, events, r.pane_id, failure_line(why));
}

// The part of init_pty and reconnect_pane after the log: the built-in way or a local program.
lib::CommandResult start_program(const StartRequest& r, std::shared_ptr<PaneLog> log, lib::CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  auto settings_state = ctx.shared_state<settings::SettingsState>();
  const auto settings = read_pane_settings(settings_state.get());
  state.end_program(r.pane_id);  // a replaced program is ended, never left running unseen

  state.statuses()->set(r.pane_id, PaneStatus::Connecting, &ctx.events());
  if (r.shell_type == "ssh" && settings.terminal_backend == settings::TerminalBackend::Builtin) {
    auto session = start_builtin_pane(ctx.shared_state<BuiltinPanes>().get(),
                                      {r.pane_id, r.cols, r.rows, r.host, std::move(log), state.statuses(), &ctx.events()});
    if (!session) {
      const auto& refusal = session.error();
      base::diag("spawn_pty", fmt::format("Failed to start the built-in SSH session for pane_id {}: {}", r.pane_id,
                                         base::one_line(refusal.answer)));
      show_start_failure(state, ctx.events(), r.pane_id,
                         refusal.screen.empty() ? failure_line(refusal.answer) : refusal.screen);
      return lib::fail(refusal.answer);
    }
    state.set_program(r.pane_id, std::move(*session));
    return lib::ok_null();
  }

  auto program = choose_program(r.shell_type, r.host);
  if (!program) {
    fail_start(state, ctx.events(), r, program.error());
    return lib::ok_null();
  }
  LocalPaneStart start{r.pane_id, std::move(*program), {r.rows, r.cols}, std::move(log), settings.read_size,
                       ctx.shared_state<terminal_transform::TransformSettingsCell>()};
  auto pane = LocalPane::start(std::move(start), state.statuses(), ctx.events(), state.program_threads());
  if (!pane) {
    fail_start(state, ctx.events(), r, pane.error());
    return lib::ok_null();
  }
  state.set_program(r.pane_id, std::move(*pane));
  return lib::ok_null();
}

}  // namespace

lib::CommandResult init_pty(const lib::Args& a, lib::CallContext& ctx) {
  const auto r = read_request("init_pty", a);
  auto& state = ctx.state<AppState>();
  // A fresh start: what the pane showed before is not shown again to a page that takes over.
  state.end_program(r.pane_id);
  ctx.events().forget_output(r.pane_id);
  std::shared_ptr<PaneLog> log;
  auto path = pane_log_path(r.pane_id);
  auto opened = path ? PaneLog::open(*path, PaneLog::Open::Truncate) : std::unexpected(path.error());
  if (!opened) {
    base::diag("init_pty", fmt::format("Failed to create log file for pane {}: {}", r.pane_id, opened.error()));
    // The pane runs without a log, and says so at its first output; a save says so too.
    log = PaneLog::unopened(path.value_or(std::filesystem::path()), opened.error());
  } else {
    log = *opened;
  }
  state.set_log(r.pane_id, log);
  return start_program(r, std::move(log), ctx);
}

lib::CommandResult reconnect_pane(const lib::Args& a, lib::CallContext& ctx) {
  const auto r = read_request("reconnect_pane", a);
  auto& state = ctx.state<AppState>();
  std::shared_ptr<PaneLog> log;
  return start_program(r, state.log(r.pane_id), ctx);
}

lib::CommandResult pty_write(const lib::Args& a, lib::CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  const auto pane_id = a.u8("paneId");
  std::string data = a.text("data");
  const std::size_t size = data.size();
  // A built-in SSH pane's program is its session: the input is queued for it like a local pane's.
  // Input to a pane without a running program goes nowhere, and its status already says so.
  auto result = WriteResult::Ended;
  state.with_program(pane_id, [&](PaneProgram& program) { result = program.write(std::move(data)); });
  if (result != WriteResult::Full) return lib::ok_null();
  base::diag("pty_write", fmt::format("pane {}: {} bytes of input refused: the program is not reading its input", pane_id, size));
  return lib::fail(base::text(base::Msg::InputNotRead, size));
}

lib::CommandResult set_pty_size(const lib::Args& a, lib::CallContext& ctx) {
  auto& state = ctx.state<AppState>();
  const auto pane_id = a.u8("paneId");
  const auto cols = a.u16("cols");
  const auto rows = a.u16("rows");
  base::diag("set_pty_size", fmt::format("pane_id: {}, cols: {}, rows: {}", pane_id, cols, rows));
  bool sent = false;
  if (!state.with_program(pane_id, [&](PaneProgram& program) { sent = program.resize({rows, cols}); })) {
    base::diag("set_pty_size", fmt::format("Resize sender not found for pane_id: {}", pane_id));
  } else if (!sent) {
    base::diag("set_pty_size", fmt::format("Failed to send resize for pane_id: {}: sending on a closed channel", pane_id));
  } else {
    base::diag("set_pty_size", fmt::format("Resize request sent for pane_id: {}", pane_id));
  }
  return lib::ok_null();
}

}  // namespace bq::panes
