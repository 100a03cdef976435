#pragma once
// The engine as the rest of the program uses it: each record's readers and writers with std::expected.
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "json/io.hpp"

namespace bq::json {

// Stored-file text (settings.json, window-size.json): text order, repeated keys fail, positions in messages.
template <class T>
[[nodiscard]] std::expected<T, std::string> from_text(std::string_view text) {
  T out{};
  std::string error;
  if (!read_text(text, out, error)) return std::unexpected(std::move(error));
  return out;
}

// A command argument: last occurrence of a key wins, unknown keys skipped, no positions.
template <class T>
[[nodiscard]] std::expected<T, std::string> from_tree(const Json& tree) {
  T out{};
  std::string error;
  if (!read_tree(tree, out, error)) return std::unexpected(std::move(error));
  return out;
}

// Compact JSON text: for files and golden strings.
template <class T>
std::string to_text(const T& value) { return write_text(value); }

// The same value as a tree, for command results and event payloads.
template <class T>
Json to_json(const T& value) { return write_tree(value); }

}  // namespace bq::json
