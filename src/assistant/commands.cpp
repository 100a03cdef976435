#include "assistant/commands.hpp"

#include "assistant/command_bodies.hpp"
#include "assistant/records.hpp"
#include "lib/record_args.hpp"

namespace bq::assistant {

// The three that wait on the network run on the worker pool; the cancels answer at once.
void register_commands(lib::CommandTable& t) {
  using lib::ArgType, lib::Mode, lib::record_reader;
  t.add({"stream_llm_response", Mode::Async, {{"input", ArgType::Record, record_reader<StreamLlmResponseInput>()}}, {"settingsState"}, stream_llm_response});
  t.add({"cancel_llm_response", Mode::Sync, {{"requestId", ArgType::Text}}, {}, cancel_llm_response});
  t.add({"list_llm_models", Mode::Async, {{"input", ArgType::Record, record_reader<ListLlmModelsInput>()}}, {}, list_llm_models});
  t.add({"generate_llm_autocomplete", Mode::Async, {{"input", ArgType::Record, record_reader<GenerateLlmAutocompleteInput>()}}, {"settingsState"}, generate_llm_autocomplete});
  t.add({"cancel_llm_autocomplete", Mode::Sync, {{"paneId", ArgType::U8}}, {}, cancel_llm_autocomplete});
}

}  // namespace bq::assistant
