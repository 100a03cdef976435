#pragma once
// JSON text parsed into a tree that keeps what the stored-file readers need and a plain parse loses:
// members in text order with repeated keys kept, the offset where each value ends (for messages), and
// how far the text was good when parsing stopped. Nesting is limited, so nothing recursive can run deep.
// Kept free of <expected> so the fuzz build (clang) compiles it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::json {

inline constexpr std::size_t kMaxDepth = 128;  // objects and arrays nested deeper than this fail

enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Array, Object, Missing };

struct TextMember;

struct TextValue {
  Kind kind = Kind::Missing;  // Missing: the parse stopped before this value was read
  bool complete = true;       // false for a container that the parse stopped inside
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;           // a string's decoded value; a float's spelling
  std::size_t end = 0;        // offset just past the value
  std::vector<TextValue> elements;
  std::vector<TextMember> members;
};

struct TextMember {
  std::string key;
  std::size_t key_end = 0;
  TextValue value;
};

struct TextDocument {
  std::string_view text;
  TextValue root;                     // Missing when not even the first value could be read
  std::optional<std::string> stop;    // why the parse stopped early, with its position
  std::size_t stop_offset = 0;
};

// Parses the whole text. Never throws. A byte-order mark, a syntax error, a value nested too deep or
// anything but white space after the value sets `stop`; what was read before it stays in `root`.
TextDocument parse_text(std::string_view text);

// " at line L column C" for an offset into the text.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace bq::json
