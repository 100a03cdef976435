/*
 * Builds the message a failed read ends with. The specific reports put their wording together and
 * pass it to fail(), which adds the position for stored text, stores the message and returns false
 * for the caller to pass on. A value that was never read goes to syntax_error() instead, because
 * the parser's reason explains more than a type mismatch would.
 */
#include "json/reader.hpp"

#include <charconv>

#include "json/writer.hpp"

namespace bq::json {
namespace {

std::string float_text(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // The shortest form of 16.0 is "16", which would look like an integer. An "e" marks 1e+30 as a
  // float already, and the "n" keeps inf and nan from getting a ".0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // a float is shown as one: 16.0
  return s;
}

// One word gives "expected `a`", two give "expected `a` or `b`", three give "expected one of `a`,
// `b`, `c`".
std::string one_of(std::span<const std::string_view> words) {
  if (words.empty()) return "there are no variants";
  std::string out = words.size() > 2 ? "expected one of " : "expected ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += words.size() == 2 ? " or " : ", ";
    out += "`" + std::string(words[i]) + "`";
  }
  return out;
}

}  // namespace

std::string describe(const Node& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(v.unsigned_value()) + "`";
    case Kind::Signed: return "integer `" + std::to_string(v.signed_value()) + "`";
    case Kind::Float: return "floating point `" + float_text(v.float_value()) + "`";
    case Kind::String: return "string " + quote(v.string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Missing: break;
  }
  return "nothing";
}

// `at` is a byte offset into the stored text; a tree has no positions, so there it is ignored.
bool Reader::fail(std::string message, std::size_t at) {
  if (form_ == Form::Text && doc_ != nullptr) message += position_suffix(doc_->text, at);
  error_ = std::move(message);
  return false;
}

bool Reader::syntax_error() {
  // Bypasses fail() because the parser's stop already ends with its position, and a second one
  // would be added.
  error_ = doc_ != nullptr && doc_->stop ? *doc_->stop : std::string("unexpected end of input");
  return false;
}

bool Reader::invalid_type(const Node& found, std::string_view expected) {
  if (found.kind() == Kind::Missing) return syntax_error();
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected), found.end());
}

bool Reader::invalid_value(const Node& found, std::string_view expected) {
  if (found.kind() == Kind::Missing) return syntax_error();
  return fail("invalid value: " + describe(found) + ", expected " + std::string(expected), found.end());
}

bool Reader::invalid_value_text(std::string_view found, std::string_view expected, const Node& at) {
  return fail("invalid value: " + std::string(found) + ", expected " + std::string(expected), at.end());
}

bool Reader::invalid_length(std::size_t length, std::string_view expected, const Node& at) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected), at.end());
}

bool Reader::missing_field(std::string_view key, const Node& at) {
  return fail("missing field `" + std::string(key) + "`", at.end());
}

// Takes an offset, not a node: the fault lies at the end of the repeated key, before its value is
// read.
bool Reader::duplicate_field(std::string_view key, std::size_t at) {
  return fail("duplicate field `" + std::string(key) + "`", at);
}

bool Reader::unknown_variant(std::string_view word, std::span<const std::string_view> words, const Node& at) {
  return fail("unknown variant `" + std::string(word) + "`, " + one_of(words), at.end());
}

}  // namespace bq::json
