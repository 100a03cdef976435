#pragma once
// What other areas use of the terminal panes: the command rows, the pane state, the listeners of a
// closing pane and the log-saving preferences (for app/); the pane logs (for export and for built-in
// sessions that append to them), the host-alias check, the shared pieces of a pane's output path (the
// output stage, the status board), the starter of built-in SSH panes (registered by app/), and the cleaning of
// console output into a line of text (strip_control_sequences_text) or into the last lines a host
// wrote, fit for an error (last_output_lines).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "panes/app_state.hpp"
#include "panes/builtin_starter.hpp"
#include "panes/commands.hpp"
#include "panes/log_export/text_clean.hpp"
#include "panes/output_stage.hpp"
#include "panes/pane_close_listeners.hpp"
#include "panes/pane_log.hpp"
#include "panes/pane_program.hpp"
#include "panes/pane_status.hpp"
#include "panes/pending_input.hpp"
#include "panes/program_choice.hpp"
#include "panes/records.hpp"
#include "panes/save_prefs.hpp"

namespace bq::panes {

// Writes out what the pane's log handle has buffered and gives the log file's path: read or export the
// file after this and it holds every byte the pane's program wrote so far.
[[nodiscard]] std::expected<std::filesystem::path, std::string> flushed_pane_log_path(AppState& state,
                                                                                    std::uint8_t pane_id);

// The pane's current log handle, or null when it has none; a built-in session appends through it.
std::shared_ptr<PaneLog> pane_log_handle(AppState& state, std::uint8_t pane_id);

// Types a saved password into the pane as its input, only while the pane's program shows a password
// prompt as its last output; no Enter is added. Refused otherwise (and for panes that cannot tell,
// such as built-in SSH sessions), with nothing written.
[[nodiscard]] std::expected<void, std::string> write_at_password_prompt(AppState& state, std::uint8_t pane_id,
                                                                        std::string_view secret);

}  // namespace bq::panes
