#pragma once
// Records declared once, as a table of fields, and read and written from that table in both forms.
//
//   const RecordSpec<ReplaceRule>& record_spec(const ReplaceRule*) {
//     static const RecordSpec<ReplaceRule> spec{"ReplaceRule", {
//         field<&ReplaceRule::id>("id", Presence::Defaulted),
//         field<&ReplaceRule::from>("from"), ...}};
//     return spec;
//   }
//
// Reading: an object (keys matched exactly; unknown keys skipped with their value; a repeated known key
// fails in stored-file text; absent required fields fail in declaration order after the last key), or
// an array of the field values in declaration order. Anything else fails naming the record.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace bq::json {

enum class Presence {
  Required,   // absent key: missing field; short array: invalid length
  Optional,   // absent key or null: none; in the array form the element must still be there
  Defaulted,  // absent key, or an array that ends before it: the record's absent value
};

template <class R>
struct Field {
  std::string_view key;
  Presence presence = Presence::Required;
  bool (*read)(Reader&, const Node&, R&) = nullptr;
  void (*write)(Writer&, const R&) = nullptr;
  bool (*omit)(const R&) = nullptr;  // true: the key is left out of the output
};

template <class R>
struct RecordSpec {
  RecordSpec(std::string record_name, std::vector<Field<R>> record_fields, R absent_values = R{})
      : name(std::move(record_name)), fields(std::move(record_fields)), absent(std::move(absent_values)) {
    const auto n = fields.size();
    array_name = name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  }
  std::string name;        // expectation text of the object form: "struct ReplaceRule"
  std::string array_name;  // of the array form: "struct ReplaceRule with 5 elements"
  std::vector<Field<R>> fields;
  R absent;                // what absent optional and defaulted keys read as
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

template <auto M, class C = Codec<typename MemberOf<decltype(M)>::Type>>
Field<typename MemberOf<decltype(M)>::Record> field(std::string_view key, Presence presence = Presence::Required) {
  using R = typename MemberOf<decltype(M)>::Record;
  return Field<R>{key, presence, [](Reader& r, const Node& n, R& rec) { return C::read(r, n, rec.*M); },
                  [](Writer& w, const R& rec) { C::write(w, rec.*M); }, nullptr};
}

// An optional field whose key is left out, not written as null, when it has no value.
template <auto M>
Field<typename MemberOf<decltype(M)>::Record> omitted_when_absent(std::string_view key) {
  using R = typename MemberOf<decltype(M)>::Record;
  auto f = field<M>(key, Presence::Optional);
  f.omit = [](const R& rec) { return !(rec.*M).has_value(); };
  return f;
}

// How an array form that holds more elements than the record has fields is reported.
enum class Overlong {
  Record,    // a record value: trailing characters in text, "fewer elements in array" in a tree
  Sequence,  // the content of a tagged choice: "N element(s) in sequence"
};

bool report_overlong(Reader& r, const Node& at, std::size_t length, std::size_t expected, Overlong style);
// A skipped value of stored-file text must still be well-formed JSON.
bool skip_value(Reader& r, const Node& value);

template <class R>
bool read_members(Reader& r, const std::vector<Member>& members, const Node& at, const RecordSpec<R>& spec, R& out) {
  out = spec.absent;
  std::vector<bool> seen(spec.fields.size(), false);
  for (const Member& m : members) {
    std::size_t i = 0;
    while (i < spec.fields.size() && spec.fields[i].key != m.key) ++i;
    if (i == spec.fields.size()) {
      if (!skip_value(r, *m.value)) return false;
      continue;
    }
    // Only stored-file text can hold a key twice; it fails before the second value is looked at.
    if (seen[i]) return r.duplicate_field(m.key, m.key_end);
    seen[i] = true;
    if (!spec.fields[i].read(r, *m.value, out)) return false;
  }
  if (!at.complete()) return r.syntax_error();
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (!seen[i] && spec.fields[i].presence == Presence::Required) return r.missing_field(spec.fields[i].key, at);
  }
  return true;
}

template <class R>
bool read_elements(Reader& r, const std::vector<Node>& elements, const Node& at, const RecordSpec<R>& spec, R& out,
                   Overlong style) {
  out = spec.absent;
  const auto& fields = spec.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < elements.size()) {
      if (!fields[i].read(r, elements[i], out)) return false;
      continue;
    }
    if (!at.complete()) return r.syntax_error();
    if (fields[i].presence == Presence::Defaulted) continue;
    return r.invalid_length(i, spec.array_name, at);
  }
  if (elements.size() > fields.size()) return report_overlong(r, at, elements.size(), fields.size(), style);
  if (!at.complete()) return r.syntax_error();
  return true;
}

template <class R>
bool read_record(Reader& r, const Node& n, const RecordSpec<R>& spec, R& out) {
  if (n.kind() == Kind::Object) {
    std::vector<Node> storage;
    return read_members(r, n.members(storage), n, spec, out);
  }
  if (n.kind() == Kind::Array) return read_elements(r, n.elements(), n, spec, out, Overlong::Record);
  return r.invalid_type(n, spec.name);
}

template <class R>
void write_record(Writer& w, const R& rec, const RecordSpec<R>& spec) {
  w.begin_object();
  for (const auto& f : spec.fields) {
    if (f.omit != nullptr && f.omit(rec)) continue;
    w.key(f.key);
    f.write(w, rec);
  }
  w.end_object();
}

template <class R>
concept Record = requires(const R* p) {
  { record_spec(p) } -> std::same_as<const RecordSpec<R>&>;
};

template <Record R>
struct Codec<R> {
  static bool read(Reader& r, const Node& n, R& out) { return read_record(r, n, record_spec(static_cast<const R*>(nullptr)), out); }
  static void write(Writer& w, const R& v) { write_record(w, v, record_spec(static_cast<const R*>(nullptr))); }
};

}  // namespace bq::json
