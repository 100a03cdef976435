/*
 * Turns a missing or failed reply into an exception, so callers can use the value directly.
 */
#include "support/page_calls.hpp"

#include <stdexcept>

namespace bq::test {

Json call_ok(BridgeClient& page, const std::string& cmd, const Json& args) {
  auto r = page.call(cmd, args);
  if (!r) throw std::runtime_error(cmd + ": no answer");
  if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
  return r->value;
}

// Loads the current settings and saves them whole with the changed top-level keys replaced, so the
// others keep their values.
void change_settings(BridgeClient& page, const Json& changes) {
  Json settings = call_ok(page, "load_settings");
  settings.update(changes);
  call_ok(page, "save_settings", {{"settings", settings}});
}

}  // namespace bq::test
