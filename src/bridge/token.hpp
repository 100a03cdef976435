#pragma once
// The per-run invoke key: 256 random bits as lower-case hex, compared in constant time.
#include <string>
#include <string_view>

namespace bq::bridge {
std::string make_token();
bool token_equals(std::string_view expected, std::string_view given);
}  // namespace bq::bridge
