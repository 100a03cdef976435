/*
 * Declares the assistant inputs as plain structs, each with a record_spec overload that returns
 * its field table. The overloads differ only in pointer type, so a caller picks one by record type
 * and needs no instance. The message and attachment records also serve as vector elements inside
 * the streaming input.
 */
#pragma once
// The records the assistant commands take under `input`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace bq::assistant {

struct LlmConversationMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};
const json::RecordSpec<LlmConversationMessage>& record_spec(const LlmConversationMessage*);

struct LlmAttachment {
  std::string id;
  std::string kind;  // "active-pane", "preview-file", "file"
  std::string name;
  std::string content;
};
const json::RecordSpec<LlmAttachment>& record_spec(const LlmAttachment*);

struct StreamLlmResponseInput {
  std::string request_id;
  std::string history;
  std::string user_input;
  std::string shell_type;
  // Having no host differs from an empty string here.
  std::optional<std::string> host;
  std::vector<LlmConversationMessage> conversation;
  std::vector<LlmAttachment> attachments;
};
const json::RecordSpec<StreamLlmResponseInput>& record_spec(const StreamLlmResponseInput*);

struct ListLlmModelsInput {
  std::string base_url;
  std::string api_key;
};
const json::RecordSpec<ListLlmModelsInput>& record_spec(const ListLlmModelsInput*);

struct GenerateLlmAutocompleteInput {
  // Holds 0 to 255.
  std::uint8_t pane_id = 0;
  std::string request_id;
  std::string terminal_context;
  std::string current_input;
  // Not a byte offset: after two characters of three bytes each it is 2, not 6.
  std::uint32_t cursor_position = 0;  // in code points
  std::string shell_type;
};
const json::RecordSpec<GenerateLlmAutocompleteInput>& record_spec(const GenerateLlmAutocompleteInput*);

}  // namespace bq::assistant
