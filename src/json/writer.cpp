/*
 * Turns a run of begin, key, value and end calls into JSON text or into a Tree. Both writers keep
 * a stack with one entry per open container: the text side uses it to place commas, the tree side
 * to find where the next value goes. Calls must be balanced, and inside an object a value must
 * follow its key.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"

namespace bq::json {
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = base::utf8_sequence_at(s, i);
      // The scan moves on by a single byte here, so two stray bytes in a row become two
      // replacement characters and valid text after them is kept.
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

// Writes the comma that a key or value needs. For {"a":1,"b":2} key a finds the flag true and
// clears it without a comma, 1 follows its key and just resets after_key_, and key b finds the
// flag false and writes the comma.
void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  // Pushed only after before_value, which has to see and clear the parent's flag, not this one.
  first_.push_back(true);
}
void TextWriter::key(std::string_view key) {
  before_value();
  append_quoted(out_, key);
  out_ += ':';
  after_key_ = true;
}
void TextWriter::end_object() {
  out_ += '}';
  first_.pop_back();
}
void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}
void TextWriter::end_array() {
  out_ += ']';
  first_.pop_back();
}
void TextWriter::null() {
  before_value();
  out_ += "null";
}
void TextWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}
void TextWriter::unsigned_number(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}
void TextWriter::signed_number(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}
void TextWriter::float_number(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out; the
  // result has no terminating zero, hence the append by length.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}
void TextWriter::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

// Returns the stored node so that the begin methods can keep its address. The address stays good
// because a parent gains no further child while this one is open; adding to an array may move its
// elements.
Tree& TreeWriter::place(Tree value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    return root_;
  }
  Tree& top = *stack_.back();
  if (top.is_array()) {
    top.push_back(std::move(value));
    return top.back();
  }
  Tree& slot = top[pending_key_];
  slot = std::move(value);
  return slot;
}

void TreeWriter::begin_object() { stack_.push_back(&place(Tree::object())); }
// One string is enough for nested objects: place uses the key as soon as its value begins, before
// an inner key can overwrite it.
void TreeWriter::key(std::string_view key) { pending_key_.assign(key); }
void TreeWriter::end_object() { stack_.pop_back(); }
void TreeWriter::begin_array() { stack_.push_back(&place(Tree::array())); }
void TreeWriter::end_array() { stack_.pop_back(); }
void TreeWriter::null() { place(nullptr); }
void TreeWriter::boolean(bool v) { place(v); }
void TreeWriter::unsigned_number(std::uint64_t v) { place(v); }
void TreeWriter::signed_number(std::int64_t v) { place(v); }
void TreeWriter::float_number(double v) { place(std::isfinite(v) ? Tree(v) : Tree(nullptr)); }
void TreeWriter::string(std::string_view v) { place(std::string(v)); }

}  // namespace bq::json
