/*
 * Checks a call's payload against the argument list of its command and fills Args, so that the
 * getters there can convert without range checks. Plain values go through read_arg_value, which
 * list elements also pass through one by one, while records go to the reader in their ArgSpec.
 * Errors come up as plain text, and read_args puts the key and command in front.
 */
#include "lib/arg_reader.hpp"

#include <limits>

#include <fmt/format.h>

namespace bq::lib {
namespace {

std::string_view kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    default: return "value";
  }
}

// Numbers, booleans and strings are shown with their value, containers by kind alone, which keeps
// messages short: true gives boolean `true`, while [1,2] gives just sequence.
std::string describe(const Json& v) {
  if (v.is_number() || v.is_boolean()) return fmt::format("{} `{}`", kind_name(v), v.dump());
  if (v.is_string()) return fmt::format("string {}", v.dump());
  return std::string(kind_name(v));
}

std::unexpected<std::string> type_error(const Json& v, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

// A JSON integer written without fraction or exponent (the parser keeps those as floats), in range.
std::expected<Json, std::string> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
  // Must come before the is_number_integer test, which also holds for unsigned numbers; read as
  // int64, a very large one would turn negative and be reported wrongly.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return v;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615. The
    // result is stored as unsigned, so both ways in give the same kind of number.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return Json(static_cast<std::uint64_t>(n));
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
  }
  return type_error(v, expected);
}

// The first bad element fails the whole list with its own message: for U8, [1,300] gives "invalid
// value: integer `300`, expected u8". A null element is refused, as the element types used here
// are not nullable.
std::expected<Json, std::string> read_list(const Json& v, ArgType element) {
  if (!v.is_array()) return type_error(v, "a sequence");
  for (const auto& e : v) {
    if (auto ok = read_arg_value(element, e); !ok) return std::unexpected(ok.error());
  }
  return v;
}

// Decides two things: whether null passes in read_arg_value and whether read_args accepts an
// absent key. A new type that allows null has to be added here.
bool nullable(ArgType t) {
  return t == ArgType::U32OrNull || t == ArgType::TextOrNull || t == ArgType::TextListOrNull || t == ArgType::BoolOrNull;
}

}  // namespace

// Null is settled before the switch, so a nullable type can share the branch of its plain form.
std::expected<Json, std::string> read_arg_value(ArgType type, const Json& v) {
  if (nullable(type) && v.is_null()) return v;
  switch (type) {
    case ArgType::U8: return read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8");
    case ArgType::U16: return read_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16");
    case ArgType::U32:
    case ArgType::U32OrNull: return read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    case ArgType::Text:
    case ArgType::TextOrNull:
      if (!v.is_string()) return type_error(v, "a string");
      return v;
    case ArgType::TextList:
    case ArgType::TextListOrNull: return read_list(v, ArgType::Text);
    case ArgType::U8List: return read_list(v, ArgType::U8);
    case ArgType::BoolOrNull:
      if (!v.is_boolean()) return type_error(v, "a boolean");
      return v;
    // Only the outer shape is checked for records here; in read_args this applies to a spec that
    // has no reader.
    case ArgType::RecordList:
      if (!v.is_array()) return type_error(v, "a sequence");
      return v;
    case ArgType::Record:
      if (!v.is_object() && !v.is_array()) return type_error(v, "a record (map or sequence)");
      return v;
  }
  // Reached only with a value outside the enumerators, since each of them returns above.
  return type_error(v, "a value");
}

std::expected<Args, std::string> read_args(const CommandSpec& spec, const Json& payload) {
  Args args;
  for (const auto& arg : spec.args) {
    auto invalid = [&](std::string_view why) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, why));
    };
    // Tested inside the loop, so a command without arguments accepts any payload, even null.
    if (!payload.is_object()) return invalid(fmt::format("expected a JSON object holding the key `{}`", arg.key));
    auto it = payload.find(arg.key);
    if (it == payload.end()) {
      if (nullable(arg.type)) {
        // Stored as an explicit null, because Args::at throws for a key that was never set; bodies
        // thus see absent and null alike.
        args.set(arg.key, nullptr);
        continue;
      }
      return invalid(fmt::format("command {} missing required key {}", spec.name, arg.key));
    }
    // A record's own reader knows its expectation texts ("struct AuthResponse"), so it alone judges.
    if ((arg.type == ArgType::Record || arg.type == ArgType::RecordList) && arg.reader) {
      auto record = arg.reader(*it);
      if (!record) return invalid(record.error());
      // Both forms are kept under the same key: the parsed one for Args::record, the raw JSON
      // beside it.
      args.set_record(arg.key, std::move(*record));
      args.set(arg.key, *it);
      continue;
    }
    auto value = read_arg_value(arg.type, *it);
    if (!value) return invalid(value.error());
    args.set(arg.key, std::move(*value));
  }
  return args;
}

}  // namespace bq::lib
