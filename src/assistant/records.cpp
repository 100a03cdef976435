/*
 * Pairs the members of each assistant input struct with their JSON keys, one table per record
 * type. The pointer argument of record_spec is never read; its type alone selects the overload.
 * Each table is a function-local static, built once on the first call, even with several threads
 * calling, and the returned reference stays good until the program exits.
 */
#include "assistant/records.hpp"

namespace bq::assistant {

using json::field;
using json::RecordSpec;
// Used for host, whose std::optional type has a state of its own for no value.
constexpr auto kOptional = json::Presence::Optional;
// Used for strings and vectors, which have no such state: only empty.
constexpr auto kDefaulted = json::Presence::Defaulted;

const RecordSpec<LlmConversationMessage>& record_spec(const LlmConversationMessage*) {
  using P = LlmConversationMessage;
  // The member pointer is checked by the compiler, so renaming a member breaks the build here; the
  // quoted key is plain text and must be kept in step with the sender by hand.
  static const RecordSpec<P> spec{"struct LlmConversationMessage", {field<&P::role>("role"), field<&P::content>("content")}};
  return spec;
}

const RecordSpec<LlmAttachment>& record_spec(const LlmAttachment*) {
  using P = LlmAttachment;
  static const RecordSpec<P> spec{"struct LlmAttachment",
                                  {field<&P::id>("id"), field<&P::kind>("kind"), field<&P::name>("name"),
                                   field<&P::content>("content")}};
  return spec;
}

const RecordSpec<StreamLlmResponseInput>& record_spec(const StreamLlmResponseInput*) {
  using P = StreamLlmResponseInput;
  // The page leaves attachments out when there are none.
  static const RecordSpec<P> spec{"struct StreamLlmResponseInput",
                                  {field<&P::request_id>("request_id"), field<&P::history>("history"),
                                   field<&P::user_input>("user_input"), field<&P::shell_type>("shell_type"),
                                   field<&P::host>("host", kOptional), field<&P::conversation>("conversation", kDefaulted),
                                   field<&P::attachments>("attachments", kDefaulted)}};
  return spec;
}

const RecordSpec<ListLlmModelsInput>& record_spec(const ListLlmModelsInput*) {
  using P = ListLlmModelsInput;
  static const RecordSpec<P> spec{"struct ListLlmModelsInput",
                                  {field<&P::base_url>("base_url"), field<&P::api_key>("api_key", kDefaulted)}};
  return spec;
}

// None of the six fields passes a presence, so they all take the default of field.
const RecordSpec<GenerateLlmAutocompleteInput>& record_spec(const GenerateLlmAutocompleteInput*) {
  using P = GenerateLlmAutocompleteInput;
  static const RecordSpec<P> spec{"struct GenerateLlmAutocompleteInput",
                                  {field<&P::pane_id>("pane_id"), field<&P::request_id>("request_id"),
                                   field<&P::terminal_context>("terminal_context"),
                                   field<&P::current_input>("current_input"),
                                   field<&P::cursor_position>("cursor_position"), field<&P::shell_type>("shell_type")}};
  return spec;
}

}  // namespace bq::assistant
