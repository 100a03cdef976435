#include "settings/commands.hpp"

#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "settings/settings_file.hpp"

namespace bq::settings {

void register_commands(lib::CommandTable& t) {
  using lib::Args, lib::CallContext, lib::CommandResult, lib::Mode;
  // The result carries the key: the dialog shows it and the front end uses it.
  t.add({"load_settings", Mode::Sync, {}, {"settingsState"}, [](const Args&, CallContext& ctx) -> CommandResult {
           return json::to_json(ctx.state<SettingsState>().copy());
         }});
  t.add({"save_settings", Mode::Sync, {{"settings", lib::ArgType::Record, lib::record_reader<AppSettings>()}},
         {"app", "settingsState"}, [](const Args& a, CallContext& ctx) -> CommandResult {
           return lib::from(save_settings(ctx.state<SettingsState>(), a.record<AppSettings>("settings")));
         }});
}

}  // namespace bq::settings
