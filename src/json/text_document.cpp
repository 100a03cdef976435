/*
 * Parses stored text into a tree of values that keeps key order, repeated keys and end offsets.
 * The library's parser pulls bytes through a counting iterator and calls Builder, which places
 * each value using a stack of open containers. When parsing stops early, the values read so far
 * stay in the document beside the reason. The record readers can thus report a wrong type that
 * comes before the syntax error.
 */
#include "json/text_document.hpp"


#include <nlohmann/json.hpp>

#include "base/counting_iterator.hpp"
#include "base/json_depth.hpp"

namespace bq::json {

// The record reader and the bridge refuse the same nesting.
static_assert(kMaxDepth == base::kMaxJsonDepth);

namespace {

using Parser = nlohmann::json;

// Each value is placed by slot() and takes the current byte count as its end. The callbacks return
// true to go on; false ends the parse.
class Builder final : public nlohmann::json_sax<Parser> {
public:
  Builder(TextDocument& doc, const std::size_t& consumed) : doc_(doc), consumed_(consumed) {}

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool v) override {
    auto* s = scalar_slot(Kind::Boolean);
    s->boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) override {
    auto* s = scalar_slot(Kind::Signed);
    s->signed_value = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    auto* s = scalar_slot(Kind::Unsigned);
    s->unsigned_value = v;
    return true;
  }
  bool number_float(number_float_t v, const string_t& spelling) override {
    auto* s = scalar_slot(Kind::Float);
    s->float_value = v;
    s->text = spelling;
    return true;
  }
  bool string(string_t& v) override {
    auto* s = scalar_slot(Kind::String);
    s->text = std::move(v);
    return true;
  }
  bool binary(binary_t&) override { return false; }  // not produced by JSON text
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool key(string_t& k) override {
    auto& members = stack_.back()->members;
    // The member waits with an empty value until the next value event fills it through slot(). If
    // the text stops before that, the key remains without a value.
    members.push_back(TextMember{std::move(k), consumed_, TextValue{}});
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // Once the root is finished, whatever else the parser objects to is text after the value.
    stop(root_done_ ? std::string("trailing characters") : reason(e.what()), position);
    return false;
  }

  void stop(std::string why, std::size_t at) {
    // Only containers still open are marked; those already closed were read whole and stay
    // complete.
    for (auto* open : stack_) open->complete = false;
    doc_.stop = why + position_suffix(doc_.text, at);
    doc_.stop_offset = at;
  }

private:
  // The library's own line and column go with the prefix, since stop() adds the position in this
  // reader's form.
  static std::string reason(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing
    // value - invalid literal; last read: '...'": keep the reason, never the text it quotes.
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    if (auto quote = what.find("; last read"); quote != std::string_view::npos) what = what.substr(0, quote);
    return std::string(what);
  }

  // The place the next value goes: the root, the next array element, or the pending member's value.
  TextValue* slot() {
    if (stack_.empty()) return &doc_.root;
    TextValue* top = stack_.back();
    if (top->kind == Kind::Array) {
      // Growing the list may move its elements, but no pointer on the stack refers to them: the
      // array is the innermost open container, so its earlier children are closed.
      top->elements.emplace_back();
      return &top->elements.back();
    }
    return &top->members.back().value;
  }
  TextValue* scalar_slot(Kind kind) {
    TextValue* s = slot();
    s->kind = kind;
    s->end = consumed_;
    if (stack_.empty()) root_done_ = true;
    return s;
  }
  bool scalar(Kind kind) {
    scalar_slot(kind);
    return true;
  }
  bool open(Kind kind) {
    // Checked before slot(), so a refused container leaves no extra array element. With kMaxDepth
    // containers open, the next one fails, even if it is empty.
    if (stack_.size() >= kMaxDepth) {
      stop("recursion limit exceeded", consumed_);
      return false;
    }
    TextValue* s = slot();
    s->kind = kind;
    s->end = consumed_;
    stack_.push_back(s);
    return true;
  }
  bool close() {
    // Replaces the offset noted at the opening bracket, so messages about the whole container
    // point to its end.
    stack_.back()->end = consumed_;
    stack_.pop_back();
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  TextDocument& doc_;
  // A reference, because the count moves on while the parser reads.
  const std::size_t& consumed_;
  // The path from the root to the innermost open container.
  std::vector<TextValue*> stack_;
  bool root_done_ = false;
};

}  // namespace

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

TextDocument parse_text(std::string_view text) {
  TextDocument doc;
  doc.text = text;
  // The parser would skip a byte-order mark silently; a stored file must not start with one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.stop = "expected value" + position_suffix(text, 1);
    return doc;
  }
  std::size_t consumed = 0;
  Builder builder(doc, consumed);
  const char* base = text.data();
  base::CountingIterator first(base, base, &consumed), last(base + text.size(), base, &consumed);
  try {
    // The result needs no check: parse_error() and open() record the stop before they return
    // false.
    Parser::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    builder.stop("invalid JSON", consumed);
  }
  return doc;
}

}  // namespace bq::json
