#pragma once
// Text helpers of the SSH config reader. White space is Unicode's White_Space set, as the config
// grammar here defines it; letters are compared with ASCII case folding only.
#include <cstddef>
#include <string>
#include <string_view>

namespace bq::connection_backend {

bool is_valid_utf8(std::string_view text);

// Trims Unicode white space at both ends.
std::string_view trim_config_space(std::string_view text);

// Byte offset and length of the first white-space code point at or after `from`; npos when none.
struct SpaceAt {
  std::size_t offset = std::string_view::npos;
  std::size_t length = 0;
};
SpaceAt find_config_space(std::string_view text, std::size_t from = 0);
// Length of the white-space code point that starts at `at`, or 0 when none does.
std::size_t config_space_at(std::string_view text, std::size_t at);

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace bq::connection_backend
