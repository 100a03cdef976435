#pragma once
// ASCII case folding of the SSH config reader: keywords and letters compare with ASCII folding only.
// (White space and UTF-8 checks are base/utf8.hpp's.)
#include <string>
#include <string_view>

namespace bq::connection_backend {

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace bq::connection_backend
