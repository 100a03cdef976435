#include "bridge/unreadable_call.hpp"

#include <charconv>

#include <fmt/format.h>

namespace bq::bridge {
namespace {

// The value of the \uXXXX escape at `at` (which points at the backslash), or -1.
int escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  unsigned value = 0;
  const char* first = text.data() + at + 2;
  const auto [end, ec] = std::from_chars(first, first + 4, value, 16);
  return ec == std::errc{} && end == first + 4 ? static_cast<int>(value) : -1;
}

bool high_half(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_half(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the top level's "id" as the parser goes, so that an id before a fault in the text is known
// even though the text as a whole is refused. The last "id" key counts, as in a parsed object.
class IdReader final : public nlohmann::json_sax<Json> {
public:
  std::optional<Json> id;
  std::string error;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t&) override { return scalar(std::nullopt); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    at_id_ = depth_ == 1 && name == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

private:
  bool scalar(std::optional<Json> value) {
    if (at_id_) id = std::move(value);
    at_id_ = false;
    return true;
  }
  bool open() {
    if (at_id_) id.reset();
    at_id_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool at_id_ = false;
};

// The reader's message without its exception tag: "parse error at line 1, column 9: ...".
std::string reader_message(std::string_view what) {
  if (what.starts_with('[')) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Calls `found` with the place of each lone UTF-16 surrogate escape in the strings of `text`.
template <class Found>
void each_lone_surrogate(std::string_view text, Found&& found) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_string) {
      in_string = text[i] == '"';
      continue;
    }
    if (text[i] == '"') {
      in_string = false;
    } else if (text[i] == '\\') {
      const int unit = escape_at(text, i);
      if (unit < 0) {
        ++i;  // a two-character escape, or a broken one the parser will name
        continue;
      }
      if (high_half(unit) && low_half(escape_at(text, i + 6))) {
        i += 11;  // a whole pair
        continue;
      }
      if (high_half(unit) || low_half(unit)) found(i);
      i += 5;
    }
  }
}

}  // namespace

std::string without_lone_surrogates(std::string_view text) {
  std::string out(text);
  each_lone_surrogate(text, [&](std::size_t at) { out.replace(at, 6, "\\uFFFD"); });
  return out;
}

std::optional<UnreadableCall> read_unreadable_call(std::string_view text, std::optional<std::string> refused) {
  // The id may stand after a lone surrogate, which only the cleaned text lets the reader get past;
  // the caller is told the raw text's own fault. The text, maybe tens of megabytes, is copied only
  // when there is something to clean.
  bool lone = false;
  each_lone_surrogate(text, [&](std::size_t) { lone = true; });
  const std::string cleaned_text = lone ? without_lone_surrogates(text) : std::string();
  IdReader cleaned;
  Json::sax_parse(lone ? std::string_view(cleaned_text) : text, &cleaned, nlohmann::detail::input_format_t::json, true);
  if (!cleaned.id) return std::nullopt;
  if (refused) return UnreadableCall{*cleaned.id, fmt::format("malformed call: {}", *refused)};
  IdReader raw;
  if (Json::sax_parse(text, &raw, nlohmann::detail::input_format_t::json, true))
    return UnreadableCall{*cleaned.id, R"(malformed call: it needs an integer "id" and a string "cmd")"};
  return UnreadableCall{*cleaned.id, fmt::format("malformed call: {}", reader_message(raw.error))};
}

}  // namespace bq::bridge
