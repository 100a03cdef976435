#pragma once
// The messages of one assistant request: instructions with the pane's context and the attachments, the
// earlier turns that fit the model's context size (oldest dropped first), then the request itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assistant/records.hpp"
#include "base/json.hpp"

namespace bq::assistant {

struct PromptLimits {
  std::uint32_t context_tokens = 8192;  // llm_context_size
  std::string response_language;        // a language name or code; empty: no instruction
};

// "app" means the page's language; codes we know become names the model reads best.
std::string response_language_name(std::string_view setting, std::string_view ui_language);

// A rough token count (a token is about four bytes of English, fewer of Japanese: we count three).
std::size_t estimate_tokens(std::string_view text);

struct ChatMessages {
  Json messages;               // [{role, content}, ...]
  std::size_t dropped_turns = 0;   // earlier turns left out to fit
  std::size_t history_cut = 0;     // bytes cut from the start of the pane's text to fit
};

ChatMessages build_chat_messages(const StreamLlmResponseInput& input, const PromptLimits& limits);

}  // namespace bq::assistant
