#pragma once
// Scripted answers for native dialogs in tests and headless runs. BRISQUEL_TEST_DIALOGS names a file
// with one JSON value per line, used in order, one per dialog: an array of paths, or null to cancel.
// Every request is also appended to "<file>.requests" as one JSON line, so tests can see what was asked.
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace bq::platform {
// Whether a script of answers is configured.
bool dialog_script_configured();
// nullopt when no script is configured; else the scripted answer (empty: cancelled).
std::optional<std::vector<std::string>> scripted_dialog_answer(const platform::FileDialogRequest& request);
}  // namespace bq::platform
