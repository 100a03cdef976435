#include "terminal_transform/commands.hpp"

#include "base/json.hpp"
#include "terminal_transform/rule_set.hpp"

namespace bq::terminal_transform {

void register_commands(lib::CommandTable& t) {
  using lib::Args, lib::CallContext, lib::CommandResult, lib::Mode;
  // The settings dialog asks this of each regular-expression rule, so that a pattern the output
  // would skip is marked while the user types it: null when it compiles, else the engine's reason.
  t.add({"check_replace_pattern", Mode::Sync, {{"pattern", lib::ArgType::Text}}, {}, [](const Args& a, CallContext&) -> CommandResult {
           const auto error = pattern_error(a.text("pattern"));
           return error ? Json(*error) : Json(nullptr);
         }});
}

}  // namespace bq::terminal_transform
