#pragma once
// What one event of a streamed chat completion says, and the model list of /models: pure readers of the
// JSON an OpenAI-compatible endpoint sends.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bq::assistant {

struct ChatChunk {
  enum class Kind { Delta, Done, Error } kind = Kind::Delta;
  // Delta: the new content as the endpoint's bytes, which need not be UTF-8 (half a character may
  // come now, the rest in the next delta); empty for a role-only or usage chunk.
  // Error: the endpoint's message, one line of valid UTF-8.
  std::string text;
};

// One "data:" payload: "[DONE]", a chunk with choices[0].delta.content, or an error object. Fails only
// when the payload is not a JSON object, with the payload's start.
[[nodiscard]] std::expected<ChatChunk, std::string> read_chat_chunk(std::string_view data);

// The first line of a text an endpoint sent, cut to a readable length, as valid UTF-8.
std::string text_excerpt(std::string_view text);

// The message of a JSON error body ({"error": {"message": ...}}, {"error": "..."}, {"message": ...}), or
// the body's first line when it holds none, cut to a readable length.
std::string error_body_text(std::string_view body);

// The ids of {"data": [{"id": ...}, ...]}, in the server's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_model_ids(std::string_view body);

// The full answer of a non-streamed completion: choices[0].message.content.
[[nodiscard]] std::expected<std::string, std::string> read_completion_text(std::string_view body);

}  // namespace bq::assistant
