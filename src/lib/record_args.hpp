#pragma once
// Record readers for the command table: an argument of type Record or RecordList is read by the JSON
// engine's tree form, and the body takes it with args.record<T>(key).
#include <any>
#include <vector>

#include "json/api.hpp"
#include "lib/command_table.hpp"

namespace bq::lib {

template <class T>
RecordReader record_reader() {
  return [](const Json& value) -> std::expected<std::any, std::string> {
    auto r = json::from_tree<T>(value);
    if (!r) return std::unexpected(std::move(r).error());
    return std::any(std::move(*r));
  };
}

// A list argument: a JSON array whose first bad element fails the whole list.
template <class T>
RecordReader list_reader() { return record_reader<std::vector<T>>(); }

// Any JSON object, kept as it came: the argument of a command whose record has no native form yet.
inline RecordReader object_reader() {
  return [](const Json& value) -> std::expected<std::any, std::string> {
    if (!value.is_object()) return std::unexpected(std::string("expected an object"));
    return std::any(value);
  };
}

}  // namespace bq::lib
