#include "json/record.hpp"

namespace bq::json {

bool report_overlong(Reader& r, const Node& at, std::size_t length, std::size_t expected, Overlong style) {
  if (style == Overlong::Sequence) {
    return r.invalid_length(length, std::to_string(expected) + (expected == 1 ? " element" : " elements") + " in sequence", at);
  }
  // Stored-file text reads a record's array element by element: one more is text that should not be there.
  if (r.form() == Form::Text) return r.fail("trailing characters", at.end());
  return r.invalid_length(length, "fewer elements in array", at);
}

bool skip_value(Reader& r, const Node& value) {
  if (value.kind() == Kind::Missing || !value.complete()) return r.syntax_error();
  return true;
}

}  // namespace bq::json
