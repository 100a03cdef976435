/*
 * Turns one of a fixed list of words into its index in that list, which the enumeration codec
 * casts to the value. The object form is checked member by member in text, so the message names
 * the first fault in reading order.
 */
#include "json/codec.hpp"

namespace bq::json {
namespace {

bool match_word(Reader& r, const Node& at, std::string_view word, std::span<const std::string_view> words,
                std::size_t& index) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) {
      index = i;
      return true;
    }
  }
  return r.unknown_variant(word, words, at);
}

}  // namespace

bool read_word(Reader& r, const Node& n, std::span<const std::string_view> words, std::size_t& index) {
  if (n.kind() == Kind::String) return match_word(r, n, n.string(), words, index);
  const bool text = r.form() == Form::Text;
  if (n.kind() != Kind::Object) {
    if (n.kind() == Kind::Missing) return r.syntax_error();
    return text ? r.fail("expected value", n.end()) : r.invalid_type(n, "string or map");
  }
  std::vector<Node> storage;
  const auto members = n.members(storage);
  // A tree is counted up front, so two keys fail before the word is looked at; text reports a
  // second key only after the first member passed.
  if (!text && members.size() != 1) return r.invalid_value_text("map", "map with a single key", n);
  // `{}` is whole but lacks the word; a bare `{` was cut off, so the parser's own reason is given.
  if (text && members.empty()) return n.complete() ? r.fail("expected value", n.end()) : r.syntax_error();
  // The word comes first, then its value, which must be null: the word carries no data.
  if (!match_word(r, *members[0].value, members[0].key, words, index)) return false;
  if (members[0].value->kind() != Kind::Null) return r.invalid_type(*members[0].value, "unit");
  if (text && members.size() > 1) return r.fail("expected value", members[1].key_end);
  if (!n.complete()) return r.syntax_error();
  return true;
}

}  // namespace bq::json
