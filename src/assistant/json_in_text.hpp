#pragma once
// Finding the JSON a model was asked for among whatever else it wrote: words around it, a fenced
// block, brackets in the prose before it.
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace bq::assistant {

// Past this many bytes read for each byte of the text the search gives up: reading from each bracket
// costs at most what the reader gets through before it stops, which the nesting bound keeps short
// for a run of brackets, and this bounds every other text a hostile endpoint could make up.
inline constexpr std::size_t kJsonSearchReadsPerByte = 4;

// The first array or object in the text that parses, or none. `stopped` is asked between tries; once
// it says yes the search ends with none.
std::optional<Json> find_json_in_text(std::string_view text, const std::function<bool()>& stopped);

}  // namespace bq::assistant
