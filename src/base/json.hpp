#pragma once
// The one JSON value type of the program. Ordered, so records keep their declaration order on output.
#include <nlohmann/json.hpp>

namespace bq {
using Json = nlohmann::ordered_json;
}  // namespace bq
