#pragma once
// Host-line pattern matching: "*" matches any run of bytes, "?" exactly one byte, anything else
// itself, letter case significant, as ssh matches. Byte-wise, so "?" covers one byte of a
// multi-byte character.
#include <string>
#include <string_view>
#include <vector>

namespace bq::connection_backend {

bool match_host_pattern(std::string_view pattern, std::string_view alias);

// Whether a Host line's value applies to `alias`: one plain pattern matches and no negated
// ("!") one does.
bool host_block_applies(std::string_view host_value, std::string_view alias);
// The same for a Host line's words, already split.
bool host_words_apply(const std::vector<std::string>& words, std::string_view alias);

}  // namespace bq::connection_backend
