#pragma once
// The state of one read and the messages it can end with. Every reading function returns false after
// setting exactly one message: the first fault met. The texts follow the usual JSON-reader wording
// ("invalid type: integer `5`, expected a string", "missing field `from`"); in stored-file text each
// message ends with the line and column where reading stopped.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/node.hpp"

namespace bq::json {

enum class Form {
  Text,  // stored files: keys in text order, a repeated known key fails, positions in messages
  Tree,  // command arguments: already parsed, last occurrence of a key wins, no positions
};

class Reader {
public:
  explicit Reader(Form form, const TextDocument* doc = nullptr) : form_(form), doc_(doc) {}
  Form form() const { return form_; }
  const std::string& error() const { return error_; }

  // Each of these records its message and returns false, so callers can `return r.invalid_type(...)`.
  bool invalid_type(const Node& found, std::string_view expected);
  bool invalid_value(const Node& found, std::string_view expected);
  bool invalid_value_text(std::string_view found, std::string_view expected, const Node& at);
  bool invalid_length(std::size_t length, std::string_view expected, const Node& at);
  bool missing_field(std::string_view key, const Node& at);
  bool duplicate_field(std::string_view key, std::size_t at);
  bool unknown_variant(std::string_view word, std::span<const std::string_view> words, const Node& at);
  // The text stopped being valid JSON inside this value: report why and where.
  bool syntax_error();
  bool fail(std::string message, std::size_t at);

private:
  Form form_;
  const TextDocument* doc_;
  std::string error_;
};

// How a value is named in messages: "integer `5`", "string \"x\"", "map", "null".
std::string describe(const Node& value);

}  // namespace bq::json
