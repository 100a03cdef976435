#pragma once
// How each value type is read and written. Codec<T>::read(reader, node, out) reads by the rules both
// forms share; Codec<T>::write(writer, value) writes the compact form. Records (record.hpp), word
// enumerations (enum_words) and hand-made forms (json_read/json_write) hook in through ADL.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace bq::json {

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static bool read(Reader& r, const Node& n, std::string& out) {
    if (n.kind() != Kind::String) return r.invalid_type(n, "a string");
    out.assign(n.string());
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, const Node& n, bool& out) {
    if (n.kind() != Kind::Boolean) return r.invalid_type(n, "a boolean");
    out = n.boolean();
    return true;
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

// An integer written without fraction or exponent, from 0 to the type's maximum. A fraction (16.0
// too) is a wrong type; a negative or too large integer a wrong value. `Name` names the type.
template <class T, class Name>
struct UnsignedCodec {
  static bool read(Reader& r, const Node& n, T& out) {
    if (n.kind() == Kind::Signed) return n.signed_value() == 0 ? (out = 0, true) : r.invalid_value(n, Name::value);
    if (n.kind() != Kind::Unsigned) return r.invalid_type(n, Name::value);
    if (n.unsigned_value() > std::numeric_limits<T>::max()) return r.invalid_value(n, Name::value);
    out = static_cast<T>(n.unsigned_value());
    return true;
  }
  static void write(Writer& w, T v) { w.unsigned_number(v); }
};

struct U8Name { static constexpr std::string_view value = "u8"; };
struct U16Name { static constexpr std::string_view value = "u16"; };
struct U32Name { static constexpr std::string_view value = "u32"; };
struct U64Name { static constexpr std::string_view value = "u64"; };
struct UsizeName { static constexpr std::string_view value = "usize"; };

template <> struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t, U8Name> {};
template <> struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, U16Name> {};
template <> struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, U32Name> {};
template <> struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, U64Name> {};
// The machine-word size settings: 64 bits here, but named as the size type in messages.
using UsizeCodec = UnsignedCodec<std::uint64_t, UsizeName>;

// Null and (in a record) an absent key read as none; written as null.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, const Node& n, std::optional<T>& out) {
    if (n.kind() == Kind::Null) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(r, n, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

// A list: a JSON array whose every element passes; the first bad element fails the list. A byte
// buffer (std::vector<std::uint8_t>) is written as an array of numbers.
template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, const Node& n, std::vector<T>& out) {
    if (n.kind() != Kind::Array) return r.invalid_type(n, "a sequence");
    out.clear();
    for (const Node& e : n.elements()) {
      T value{};
      if (!Codec<T>::read(r, e, value)) return false;
      out.push_back(std::move(value));
    }
    if (!n.complete()) return r.syntax_error();
    return true;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// Enumerations that travel as fixed words: `enum_words(E)` (found by ADL) lists them in value order.
template <class E>
concept WordEnum = std::is_enum_v<E> && requires(E e) {
  { enum_words(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// Reads one word of `words` (as a string, or as an object whose single key is the word and whose
// value is null) into its index.
bool read_word(Reader& r, const Node& n, std::span<const std::string_view> words, std::size_t& index);

template <WordEnum E>
struct Codec<E> {
  static bool read(Reader& r, const Node& n, E& out) {
    std::size_t index = 0;
    if (!read_word(r, n, enum_words(E{}), index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static void write(Writer& w, E v) {
    const auto words = enum_words(v);
    const auto i = static_cast<std::size_t>(v);
    w.string(i < words.size() ? words[i] : std::string_view("unknown"));
  }
};

// A value with a form of its own (a tagged choice): json_read and json_write found by ADL.
template <class T>
concept CustomForm = requires(Reader& r, const Node& n, T& v, Writer& w) {
  { json_read(r, n, v) } -> std::same_as<bool>;
  json_write(w, std::as_const(v));
};

template <CustomForm T>
struct Codec<T> {
  static bool read(Reader& r, const Node& n, T& out) { return json_read(r, n, out); }
  static void write(Writer& w, const T& v) { json_write(w, v); }
};

}  // namespace bq::json
