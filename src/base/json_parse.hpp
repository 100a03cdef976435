#pragma once
// The one way a tree is parsed from outside text (bridge calls, endpoint answers, small files). The
// cost stays linear in the text: the ordered object type looks a key up by walking its members, so
// members are appended as they come and a repeated key is found through an index of its own, with the
// last occurrence winning as in the usual reading. Past the nesting limit or the member or value bound
// the text is refused, before any recursive copy or destruction of a tree could run out of stack or
// its size outgrow the text's many times over.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace bq::base {

// No object of outside text needs more members than this; one that holds more is refused whole.
inline constexpr std::size_t kMaxJsonMembers = 10'000;
// Each value costs a few dozen bytes in a tree, "{}" or "0" three bytes or less in text: bounded, the
// tree of the largest message stays a small multiple of its text.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

// The text as a tree, or why it is none: "parse error at line 1, column 9: ...", "nested deeper than
// 128 levels", "an object holds more than 10000 members", "the text holds more than 1000000 values".
[[nodiscard]] std::expected<Json, std::string> parse_json_bounded(std::string_view text);

// A discarded value when the text is not JSON or passes a bound.
Json parse_json_within_depth(std::string_view text);

// The object or array that `text` begins with, whatever follows it, under the same bounds.
struct LeadingJson {
  std::optional<Json> value;  // none when the text does not begin with one
  std::size_t read = 0;       // how far the reader went: the whole value, or up to what stopped it
};
LeadingJson parse_leading_json(std::string_view text);

}  // namespace bq::base
