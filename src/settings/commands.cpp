#include "settings/commands.hpp"

#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_writer.hpp"

namespace bq::settings {

void register_commands(lib::CommandTable& t) {
  using lib::Args, lib::CallContext, lib::CommandResult, lib::Mode;
  // The result carries the key: the dialog shows it and the front end uses it.
  t.add({"load_settings", Mode::Sync, {}, {"settingsState"}, [](const Args&, CallContext& ctx) -> CommandResult {
           return json::to_json(ctx.state<SettingsState>().copy());
         }});
  // The record is in force when the body returns; the answer comes once the file and the keyring have
  // it (or a newer record), so a failure to store it still reaches the page.
  t.add({"save_settings", Mode::Sync, {{"settings", lib::ArgType::Record, lib::record_reader<AppSettings>()}},
         {"app", "settingsState"}, [](const Args& a, CallContext& ctx) -> CommandResult {
           auto& writer = ctx.state<SettingsWriter>();
           const auto& settings = a.record<AppSettings>("settings");
           ctx.state<SettingsState>().replace(settings);
           writer.write(settings, [answer = ctx.answer_later()](std::expected<void, std::string> stored) mutable {
             answer(lib::from(std::move(stored)));
           });
           return lib::ok_null();
         }});
}

}  // namespace bq::settings
