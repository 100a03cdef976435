#pragma once
// Endpoints write a delta's text as their tokenizer cut it: a JSON string may carry bytes that are not
// UTF-8 (half a character whose rest comes in the next delta) or an escaped lone surrogate. The JSON
// reader refuses both, and the whole event would be lost with the deltas after it. Before reading, such
// bytes inside strings are wrapped in marks the reader takes (the noncharacter U+FFFF, meant for
// internal use, followed by U+E000 plus the byte; a real U+FFFF is doubled) and a lone surrogate escape
// becomes U+FFFD; after reading, the marks give the bytes back, so the answer's decoder can join a split
// character and replace only what is truly broken.
#include <string>
#include <string_view>

namespace bq::assistant {

// `json` with every string readable as UTF-8; text outside strings is left as it is.
std::string wrap_string_bytes(std::string_view json);

// A string read from wrapped JSON, with its bytes as the endpoint sent them.
std::string unwrap_string_bytes(std::string_view text);

}  // namespace bq::assistant
