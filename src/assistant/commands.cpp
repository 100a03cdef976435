#include "assistant/commands.hpp"

#include "lib/record_args.hpp"

namespace bq::assistant {

// Rows without a body answer "not available yet: <name>" after their arguments are read; the page
// shows that text where it shows any failure of these calls.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::object_reader;
  t.add({"list_llm_models", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"stream_llm_response", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"cancel_llm_response", Mode::Sync, {{"requestId", A::Text}}, {}});
  t.add({"generate_llm_autocomplete", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"cancel_llm_autocomplete", Mode::Sync, {{"paneId", A::U8}}, {}});
}

}  // namespace bq::assistant
