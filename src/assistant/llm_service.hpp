#pragma once
// The assistant's work against an OpenAI-compatible endpoint: model lists, streamed answers as events,
// command suggestions. Each call blocks its (worker) thread until done, failed or cancelled.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "assistant/autocomplete_reply.hpp"
#include "assistant/http_client.hpp"
#include "assistant/records.hpp"
#include "bridge/sinks.hpp"
#include "settings/api.hpp"

namespace bq::assistant {

// What one call reads of the current settings.
struct LlmSettings {
  std::string base_url;
  std::string model;
  std::string autocomplete_model;
  std::string api_key;
  std::uint32_t context_size = 8192;
  std::string response_language;  // a name for the instructions, "app" already resolved
};
LlmSettings llm_settings_from(const settings::AppSettings& s);

[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_models(const ListLlmModelsInput& input,
                                                                                Cancellation& cancel,
                                                                                const HttpLimits& limits);

// Emits llm-response-start, the deltas, then exactly one llm-response-end (also when cancelled) or
// llm-response-error; returns after the last event, with the error text when it was an error. An
// answer that passes AnswerBudget's bound is stopped there and ends with {"cut": true} in its end.
[[nodiscard]] std::expected<void, std::string> stream_chat(const StreamLlmResponseInput& input, const LlmSettings& s,
                                                           bridge::EventSink& events, Cancellation& cancel,
                                                           const HttpLimits& limits);

// At most five suggestions, without control characters. Fails when cancelled.
[[nodiscard]] std::expected<std::vector<AutocompleteSuggestion>, std::string> generate_autocomplete(
    const GenerateLlmAutocompleteInput& input, const LlmSettings& s, Cancellation& cancel, const HttpLimits& limits);

}  // namespace bq::assistant
