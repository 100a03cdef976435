#include "app/commands.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/records.hpp"
#include "app/safe_boot.hpp"
#include "app/session_file.hpp"
#include "app/system_queries.hpp"
#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "base/utf8.hpp"
#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "platform/home.hpp"
#include "platform/system_fonts.hpp"
#include "platform/url_opener.hpp"
#include "settings/api.hpp"

namespace bq::app {

using lib::Args, lib::ArgType, lib::CallContext, lib::CommandResult, lib::Mode, lib::fail, lib::from, lib::ok_null;
namespace {

CommandResult get_app_info(const Args&, CallContext&) {
  return json::to_json(AppInfo{"The Brisquel developers", "Brisquel", BRISQUEL_VERSION});
}

CommandResult load_session_command(const Args&, CallContext&) {
  auto text = load_session();
  return text ? Json(std::move(*text)) : Json(nullptr);
}

CommandResult open_url_command(const Args& a, CallContext&) {
  // A refused address is a failure, answered as the plugin call answers it, never a silent success.
  if (!platform::is_openable_url(a.text("url"))) return fail("refusing to open this address");
  platform::open_url_external(a.text("url"));
  return ok_null();
}

// A page's line is cut to what a reader of the log can take in: written whole, megabytes would hold
// every other call behind it for as long as standard error takes them.
constexpr std::size_t kMaxLogMessageBytes = 16 * 1024;

CommandResult log_message(const Args& a, CallContext&) {
  const std::string_view msg = a.text("msg");
  const auto kept = base::utf8_prefix_within(msg, kMaxLogMessageBytes);
  std::string line = base::one_line(kept);
  if (kept.size() < msg.size()) line += fmt::format(" [{} more bytes not logged]", msg.size() - kept.size());
  base::diag("frontend", line);
  return ok_null();
}

// How long the end waits for settings that are still being written (a hung keyring must not keep the
// program alive).
constexpr auto kSettingsWriteGrace = std::chrono::seconds(5);

CommandResult quit_app(const Args&, CallContext& ctx) {
  // A save answered or not, what it put in force reaches the file before the program ends.
  if (const auto writer = ctx.shared_state<settings::SettingsWriter>(); writer && !writer->wait_idle(kSettingsWriteGrace)) {
    base::diag("quit_app", "ending while the settings are still being written");
  }
  ctx.app().quit(0);
  std::unreachable();
}

}  // namespace

void register_commands(lib::CommandTable& t) {
  using A = ArgType;
  t.add({"get_app_info", Mode::Sync, {}, {}, get_app_info});
  t.add({"get_os_username", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return platform::get_os_username(); }});
  t.add({"get_system_fonts", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return platform::installed_font_families(); }});
  t.add({"get_wsl_distributions", Mode::Sync, {}, {}, [](const Args&, CallContext&) { return from(get_wsl_distributions()); }});
  t.add({"load_session", Mode::Sync, {}, {"app"}, load_session_command});
  t.add({"open_url_external", Mode::Sync, {{"url", A::Text}}, {}, open_url_command});
  t.add({"save_session", Mode::Sync, {{"session", A::Text}}, {"app"},
         [](const Args& a, CallContext&) { return from(save_session(a.text("session"))); }});
  t.add({"get_platform", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return "linux"; }});
  t.add({"get_user_home_dir", Mode::Sync, {}, {}, [](const Args&, CallContext&) { return from(platform::get_user_home_dir()); }});
  t.add({"is_demo_runtime", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return false; }});
  t.add({"is_safe_boot_mode", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return safe_boot_flag(); }});
  t.add({"log_message", Mode::Sync, {{"msg", A::Text}}, {}, log_message});
  t.add({"quit_app", Mode::Sync, {}, {"app"}, quit_app});
  // The demo mode has no native side: any list of objects is accepted and nothing changes.
  t.add({"refresh_demo_terminals", Mode::Sync, {{"panes", A::RecordList, lib::list_reader<DemoTerminalPane>()}}, {"state"},
         [](const Args&, CallContext&) { return ok_null(); }});
}

}  // namespace bq::app
