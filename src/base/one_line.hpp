#pragma once
#include <string>
#include <string_view>

namespace bq::base {
// Escapes control characters and backslashes so a text from outside stays one diagnostic line.
std::string one_line(std::string_view text);
}  // namespace bq::base
