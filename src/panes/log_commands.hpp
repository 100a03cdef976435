#pragma once
// Saving pane logs as files the user keeps: one log through the save dialog, or several into a folder.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "panes/app_state.hpp"
#include "panes/records.hpp"
#include "panes/save_prefs.hpp"
#include "platform/app_handle.hpp"

namespace bq::panes {

// Asks for a file in the save dialog and exports the pane's log there in the form its extension names.
// False when the dialog was cancelled. A successful save remembers the folder, also for later runs.
// `language`: the interface language ("ja" or anything else for English), for the dialog's title.
[[nodiscard]] std::expected<bool, std::string> save_log(AppState& state, panes::SavePrefs& prefs, platform::AppHandle& app,
                                                        std::uint8_t pane_id, std::string_view pane_name,
                                                        std::string_view language = "en");

// Asks for a folder; it becomes the starting folder of later dialogs in this run.
[[nodiscard]] std::expected<std::string, std::string> select_save_log_directory(panes::SavePrefs& prefs,
                                                                               platform::AppHandle& app,
                                                                               std::string_view language = "en");

// Exports each listed pane's log into `directory` under a name that nothing has there yet. Panes
// without a log are skipped; a log that cannot be looked at, like the first export that fails, stops
// the batch with "Failed to save log for pane {}: {}".
[[nodiscard]] std::expected<void, std::string> save_logs_to_directory(AppState& state,
                                                                      const std::vector<BatchLogSaveItem>& items,
                                                                      const std::string& directory);

}  // namespace bq::panes
