#pragma once
// How a streamed answer (or any endpoint call) failed once it was under way, kept apart from the words:
// the page says it in the user's language, logs and rejections in English. "Could not reach" is only
// said when no byte of an answer came back; once the endpoint answered, the text says how the answer
// broke and after how many bytes, so what arrived before is not mistaken for all there was.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace bq::assistant {

enum class BreakKind {
  Unreachable,    // connection refused, name not found, TLS failed, an empty reply: no answer at all
  Silent,         // no byte of an answer for the silence limit
  Stalled,        // the answer began, then nothing more for the silence limit
  CutShort,       // the body ended before the answer was complete
  Chunked,        // the chunked transfer encoding was broken
  Connection,     // the connection failed some other way while the answer came
  EndpointError,  // the endpoint said so in an error event; detail is its message
  NotJson,        // an event that is not JSON; detail is its start
  TooLong,        // a line or an event past the reader's bound
};

struct AnswerBreak {
  BreakKind kind = BreakKind::Unreachable;
  std::string detail;       // the transport's or the endpoint's own words, one line, valid UTF-8
  std::uint64_t bytes = 0;  // body bytes that had arrived when it broke
  long seconds = 0;         // the silence limit, for Silent and Stalled
};

// The page's key for a kind: "unreachable", "cut-short", ...
std::string_view break_kind_name(BreakKind kind);

// The whole text in English, naming the endpoint: "Could not reach the LLM endpoint X: ...", "The
// answer of the LLM endpoint X broke off after 120 bytes: ...".
std::string break_text(const AnswerBreak& b, std::string_view endpoint);

// {"kind", "bytes", "endpoint", "detail", "seconds"}: what the page builds its own text from.
Json break_json(const AnswerBreak& b, std::string_view endpoint);

}  // namespace bq::assistant
