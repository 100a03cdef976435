/*
 * Creates the shared states and registers them by type, some also by argument name. It has to
 * finish before Dispatcher::open(), which lets the held calls run against these states.
 */
#include "lib/setup_app.hpp"

#include "connection_backend/prompt/prompt_broker.hpp"
#include "connection_backend/sftp/builtin_sftp.hpp"
#include "connection_backend/terminal/builtin_terminals.hpp"
#include "filer/open_file_watcher.hpp"
#include "lib/safe_boot.hpp"
#include "lib/save_prefs.hpp"
#include "panes/app_state.hpp"
#include "settings/settings_state.hpp"

namespace bq::lib {

void setup_app(AppContext& context, const StartOptions& options) {
  auto& states = context.states;
  set_safe_boot_flag(options.safe_boot_requested);
  // Registered without an argument name, so it is found only by type, through get<SavePrefs>().
  states.put(std::make_shared<SavePrefs>());
  states.put(std::make_shared<panes::AppState>(), {"state"});
  states.put(std::make_shared<settings::SettingsState>(), {"settingsState"});
  // Both names lead to the same object; command entries use either one.
  states.put(std::make_shared<connection_backend::PromptBroker>(), {"promptBroker", "broker"});
  states.put(std::make_shared<connection_backend::BuiltinTerminals>(), {"builtinTerminals"});
  states.put(std::make_shared<connection_backend::BuiltinSftp>(), {"builtinSftp"});
  states.put(std::make_shared<filer::OpenFileWatcher>());
}

}  // namespace bq::lib
