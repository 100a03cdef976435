#include "app/plugin_commands.hpp"

#include "platform/url_opener.hpp"

namespace bq::app {

using lib::Args, lib::ArgType, lib::CallContext, lib::CommandResult, lib::Mode, lib::fail, lib::from, lib::ok_null;

void register_plugin_commands(lib::CommandTable& t) {
  using A = ArgType;
  // Async: in the window the clipboard is served by the GTK thread, which may be the one waiting.
  t.add({"plugin:clipboard-manager|read_text", Mode::Async, {}, {"app"},
         [](const Args&, CallContext& ctx) { return from(ctx.app().read_clipboard()); }});
  t.add({"plugin:clipboard-manager|write_text", Mode::Async, {{"label", A::TextOrNull}, {"text", A::Text}}, {"app"},
         [](const Args& a, CallContext& ctx) { return from(ctx.app().write_clipboard(a.text("text"))); }});
  // Links leave the app only for the schemes a browser or mail program should handle.
  t.add({"plugin:opener|open_url", Mode::Sync, {{"url", A::Text}, {"with", A::TextOrNull}}, {},
         [](const Args& a, CallContext&) -> CommandResult {
           if (!platform::is_openable_url(a.text("url"))) return fail("refusing to open this address");
           platform::open_url_external(a.text("url"));
           return ok_null();
         }});
}

}  // namespace bq::app
