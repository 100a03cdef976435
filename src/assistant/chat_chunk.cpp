/*
 * Reads the JSON of a chat endpoint: stream events, model lists, whole completions and error
 * bodies. The readers test the type of a value before they use it, so an unexpected shape ends in
 * an empty delta, a skipped entry or a failure with text. Words of the endpoint that end up in an
 * error message go through one excerpt function, which keeps them to a single bounded line.
 */
#include "assistant/chat_chunk.hpp"

#include <fmt/format.h>

#include "assistant/json_string_bytes.hpp"
#include "base/json.hpp"
#include "base/json_parse.hpp"
#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

constexpr std::size_t kMaxErrorText = 300;


// The server's own words from an error value, or empty.
std::string message_of(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    if (auto m = error.find("message"); m != error.end() && m->is_string()) return m->get<std::string>();
  }
  return {};
}

// `what` names the payload in the failure text, as in "the endpoint sent a model list that is not
// JSON".
std::expected<Json, std::string> parse(std::string_view text, std::string_view what) {
  Json j = base::parse_json_within_depth(text);
  if (j.is_discarded()) return std::unexpected(fmt::format("the endpoint sent {} that is not JSON: {}", what, text_excerpt(text)));
  return j;
}

}  // namespace

// Cuts first and repairs afterwards, so a long body is never decoded whole. A first line of 301
// ASCII bytes becomes its first 300 and an ellipsis; the bound doesn't count the ellipsis or what
// the repair adds.
std::string text_excerpt(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  const bool longer = line.size() > kMaxErrorText;
  if (longer) line = base::utf8_prefix_within(line, kMaxErrorText);
  std::string out = base::is_valid_utf8(line) ? std::string(line) : base::decode_lossy(line);
  if (longer) out += "…";
  return out;
}

std::expected<ChatChunk, std::string> read_chat_chunk(std::string_view data) {
  // The end marker is not JSON, so it has to be caught before the parser sees it.
  if (data == "[DONE]") return ChatChunk{ChatChunk::Kind::Done, {}};
  // Bytes that are not UTF-8 and lone surrogates ride through the reader inside marks.
  Json j = base::parse_json_within_depth(wrap_string_bytes(data));
  if (j.is_discarded() || !j.is_object()) {
    return std::unexpected(fmt::format("the endpoint sent a stream event that is not JSON: {}", text_excerpt(data)));
  }
  // An error outranks any choices in the same event, while "error": null counts as no error.
  if (auto e = j.find("error"); e != j.end() && !e->is_null()) {
    // The marks must come off before the excerpt is taken, or they would count towards its length
    // and could be cut in half.
    const auto m = unwrap_string_bytes(message_of(*e));
    return ChatChunk{ChatChunk::Kind::Error, m.empty() ? std::string("the endpoint reported an error") : text_excerpt(m)};
  }
  ChatChunk out;
  auto choices = j.find("choices");
  if (choices == j.end() || !choices->is_array() || choices->empty()) return out;  // usage-only chunk
  // Only the first choice is read. From here on a missing or mistyped field leaves the delta empty
  // and is no failure.
  const Json& first = (*choices)[0];
  if (!first.is_object()) return out;
  auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return out;
  if (auto content = delta->find("content"); content != delta->end() && content->is_string()) {
    // Back to the endpoint's own bytes, unrepaired, since a character split between two deltas is
    // whole only once they are joined.
    out.text = unwrap_string_bytes(content->get<std::string>());
  }
  return out;
}

std::string error_body_text(std::string_view body) {
  Json j = base::parse_json_within_depth(body);
  if (!j.is_discarded() && j.is_object()) {
    if (auto e = j.find("error"); e != j.end()) {
      if (auto m = message_of(*e); !m.empty()) return text_excerpt(m);
    }
    // The body itself is tried as the error object, which covers a message at the top level.
    if (auto m = message_of(j); !m.empty()) return text_excerpt(m);
  }
  // Also serves bodies that are not JSON: a plain text page gives its first line.
  return text_excerpt(body);
}

std::expected<std::vector<std::string>, std::string> read_model_ids(std::string_view body) {
  auto j = parse(body, "a model list");
  if (!j) return std::unexpected(j.error());
  // find is only called on an object; the test below repeats is_object first, so the end iterator
  // of another type is never followed.
  auto data = j->is_object() ? j->find("data") : j->end();
  if (!j->is_object() || data == j->end() || !data->is_array()) {
    return std::unexpected(std::string("the endpoint's model list has no \"data\" array"));
  }
  std::vector<std::string> ids;
  for (const Json& m : *data) {
    // Entries without a string id are passed over, and an empty data array gives an empty list,
    // not a failure.
    if (!m.is_object()) continue;
    if (auto id = m.find("id"); id != m.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

std::expected<std::string, std::string> read_completion_text(std::string_view body) {
  auto j = parse(body, "a completion");
  if (!j) return std::unexpected(j.error());
  if (j->is_object()) {
    // Looked at before the choices, so a body that carries both fails with the endpoint's message.
    if (auto e = j->find("error"); e != j->end() && !e->is_null()) {
      const auto m = message_of(*e);
      return std::unexpected(m.empty() ? std::string("the endpoint reported an error") : text_excerpt(m));
    }
    auto choices = j->find("choices");
    // The order matters: the array must be known to be non-empty before its first element is
    // touched.
    if (choices != j->end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      const Json& first = (*choices)[0];
      auto message = first.find("message");
      if (message != first.end() && message->is_object()) {
        if (auto content = message->find("content"); content != message->end() && content->is_string()) {
          // An empty string is a valid answer here; only missing or non-string content fails
          // below.
          return content->get<std::string>();
        }
      }
    }
  }
  return std::unexpected(std::string("the endpoint's completion holds no message content"));
}

}  // namespace bq::assistant
