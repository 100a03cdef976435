/*
 * Holds the bodies of the application's general commands and enters them in the table. Most bodies
 * call one helper and wrap its result: from turns an expected into an answer or a failure, and
 * ok_null reports success without a value. A key must be spelled the same in a row and in its
 * body, since Args throws for one that was not declared.
 */
#include "lib/commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "lib/diag.hpp"
#include "lib/home.hpp"
#include "lib/record_args.hpp"
#include "lib/records.hpp"
#include "lib/safe_boot.hpp"
#include "lib/session_file.hpp"
#include "lib/system_queries.hpp"
#include "settings/json/api.hpp"

namespace bq::lib {
namespace {

CommandResult get_app_info(const Args&, CallContext&) {
  return settings::json::to_json(AppInfo{"The Brisquel developers", "Brisquel", BRISQUEL_VERSION});
}

CommandResult load_session_command(const Args&, CallContext&) {
  auto text = load_session();
  // Having no session text is answered with null, not with a failure.
  return text ? Json(std::move(*text)) : Json(nullptr);
}

CommandResult open_url_command(const Args& a, CallContext&) {
  open_url_external(a.text("url"));
  return ok_null();
}

CommandResult log_message(const Args& a, CallContext&) {
  diag("frontend", one_line(a.text("msg")));
  return ok_null();
}

CommandResult quit_app(const Args&, CallContext& ctx) {
  ctx.app().quit(0);
  // Relies on quit not returning: control reaching this line would be undefined behaviour.
  std::unreachable();
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters; the cast lets UTF-8 text through unchanged.
    const auto u = static_cast<unsigned char>(c);
    // Doubling the backslash keeps the output unambiguous: a real line break becomes \n, while a
    // typed backslash and n become \\n. Other control characters turn into hex, so 0x1B gives
    // \x1b.
    if (u == '\\') out += "\\\\";
    else if (u == '\n') out += "\\n";
    else if (u == '\r') out += "\\r";
    else if (u == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) out += fmt::format("\\x{:02x}", u);
    else out += c;
  }
  return out;
}

// Names must have 8 to 31 characters, or Dispatcher::find rejects them before the lookup; quit_app
// just fits with 8. The dispatcher skips "app" when it checks the states, but a state such as
// "state" must be registered or the call fails before its body runs. A second call on the same
// table throws.
void register_commands(CommandTable& t) {
  using A = ArgType;
  t.add({"get_app_info", Mode::Sync, {}, {}, get_app_info});
  // The return type is spelled out where the helper's plain value has to be converted; rows that
  // use from already return a CommandResult.
  t.add({"get_os_username", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return get_os_username(); }});
  t.add({"get_system_fonts", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return get_system_fonts(); }});
  t.add({"get_wsl_distributions", Mode::Sync, {}, {}, [](const Args&, CallContext&) { return from(get_wsl_distributions()); }});
  t.add({"load_session", Mode::Sync, {}, {"app"}, load_session_command});
  t.add({"open_url_external", Mode::Sync, {{"url", A::Text}}, {}, open_url_command});
  t.add({"save_session", Mode::Sync, {{"session", A::Text}}, {"app"},
         [](const Args& a, CallContext&) { return from(save_session(a.text("session"))); }});
  t.add({"get_platform", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return "linux"; }});
  t.add({"get_user_home_dir", Mode::Sync, {}, {}, [](const Args&, CallContext&) { return from(get_user_home_dir()); }});
  t.add({"is_demo_runtime", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return false; }});
  t.add({"is_safe_boot_mode", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return safe_boot_flag(); }});
  t.add({"log_message", Mode::Sync, {{"msg", A::Text}}, {}, log_message});
  t.add({"quit_app", Mode::Sync, {}, {"app"}, quit_app});
  // The demo mode has no native side: any list of objects is accepted and nothing changes.
  t.add({"refresh_demo_terminals", Mode::Sync, {{"panes", A::RecordList, list_reader<DemoTerminalPane>()}}, {"state"},
         [](const Args&, CallContext&) { return ok_null(); }});
}

}  // namespace bq::lib
