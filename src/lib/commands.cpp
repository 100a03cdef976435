#include "lib/commands.hpp"

#include <fmt/format.h>

#include "lib/diag.hpp"
#include "lib/home.hpp"
#include "lib/record_args.hpp"
#include "lib/records.hpp"
#include "lib/safe_boot.hpp"

namespace bq::lib {
namespace {

CommandResult get_app_info(const Args&, CallContext&) {
  // Alphabetical keys, as the about box and the welcome screen expect them.
  return Json{{"authors", "The Brisquel developers"}, {"name", "Brisquel"}, {"version", BRISQUEL_VERSION}};
}

CommandResult log_message(const Args& a, CallContext&) {
  diag("frontend", one_line(a.text("msg")));
  return ok_null();
}

CommandResult quit_app(const Args&, CallContext& ctx) { ctx.app().quit(0); }

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\\') out += "\\\\";
    else if (u == '\n') out += "\\n";
    else if (u == '\r') out += "\\r";
    else if (u == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) out += fmt::format("\\x{:02x}", u);
    else out += c;
  }
  return out;
}

void register_commands(CommandTable& t) {
  using A = ArgType;
  t.add({"get_app_info", Mode::Sync, {}, {}, get_app_info});
  t.add({"get_os_username", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult { return get_os_username(); }});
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
