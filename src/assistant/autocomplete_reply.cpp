/*
 * Builds the request for command suggestions and turns the model's free-form reply into a short
 * list of cleaned ones. Reading finds the JSON in the text, unwraps an object to its list, then
 * checks each entry by itself, so a bad entry costs only itself. Text from the model passes
 * through the control character filter before it enters a suggestion.
 */
#include "assistant/autocomplete_reply.hpp"

#include <fmt/format.h>

#include "assistant/json_in_text.hpp"
#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

// Counts code points, not bytes, by stepping over a lead byte and its continuation bytes: 2 code
// points of "né!" are 3 bytes. A count past the end gives the whole text.
std::string utf8_prefix(std::string_view text, std::uint32_t code_points) {
  std::size_t at = 0;
  for (std::uint32_t n = 0; at < text.size() && n < code_points; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

Json to_json(const AutocompleteSuggestion& s) {
  Json j = Json::object();
  j["replacement"] = s.replacement;
  j["replace_entire_input"] = s.replace_entire_input;
  // The key is absent, not null, when there is no description.
  if (s.description) j["description"] = *s.description;
  return j;
}

std::string strip_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Tab and line breaks go too, with no space in their place: "ls\n-l" becomes "ls-l".
    if (c < 0x20 || c == 0x7F) continue;
    // C1 controls U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // Other characters that start with C2, such as the no-break space C2 A0, are kept.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

Json autocomplete_messages(const GenerateLlmAutocompleteInput& in) {
  // The cursor position is taken as a count of code points; a byte count would split the text too
  // late after a non-ASCII character.
  const std::string before = utf8_prefix(in.current_input, in.cursor_position);
  const std::string system =
      "You complete shell command lines. Reply with only a JSON array of at most 5 objects "
      "{\"replacement\": string, \"replace_entire_input\": boolean, \"description\": string}. With "
      "replace_entire_input false, replacement is inserted at the cursor; with true, it replaces the whole "
      "input. Never include newlines or control characters. No other text.";
  // Both input strings go in as JSON, so quotes and line breaks in them are escaped and a trailing
  // space stays visible; the terminal output goes in as it is.
  const std::string user = fmt::format(
      "Shell type: {}\nRecent terminal output:\n```\n{}\n```\nCurrent input: {}\nText before the cursor: {}\n",
      in.shell_type.empty() ? "ssh" : in.shell_type, in.terminal_context, Json(in.current_input).dump(),
      Json(before).dump());
  Json messages = Json::array();
  messages.push_back({{"role", "system"}, {"content", system}});
  messages.push_back({{"role", "user"}, {"content", user}});
  return messages;
}

std::expected<std::vector<AutocompleteSuggestion>, std::string> read_autocomplete_reply(
    std::string_view text, const std::function<bool()>& stopped) {
  auto found = find_json_in_text(text, stopped);
  // Asked before the result is looked at, so a search that was stopped reports the cancel and not
  // a missing list.
  if (stopped()) return std::unexpected(std::string(kAutocompleteCancelled));
  if (!found) return std::unexpected(std::string("The autocomplete model's reply holds no JSON list of suggestions"));
  Json list = *found;
  if (list.is_object()) {
    auto s = list.find("suggestions");
    if (s == list.end()) return std::unexpected(std::string("The autocomplete model's reply has no \"suggestions\" list"));
    list = *s;
  }
  if (!list.is_array()) return std::unexpected(std::string("The autocomplete model's suggestions are not a list"));
  std::vector<AutocompleteSuggestion> out;
  // Entries of the wrong shape are skipped, so a list with nothing usable succeeds with an empty
  // result.
  for (const Json& item : list) {
    AutocompleteSuggestion s;
    // A bare string counts as text to insert at the cursor, since replace_entire_input stays
    // false.
    if (item.is_string()) {
      s.replacement = item.get<std::string>();
    } else if (item.is_object()) {
      auto r = item.find("replacement");
      if (r == item.end() || !r->is_string()) continue;
      s.replacement = r->get<std::string>();
      if (auto e = item.find("replace_entire_input"); e != item.end() && e->is_boolean()) s.replace_entire_input = e->get<bool>();
      if (auto d = item.find("description"); d != item.end() && d->is_string() && !d->get<std::string>().empty()) {
        s.description = std::string(base::utf8_prefix_within(strip_control_characters(d->get<std::string>()), kMaxDescriptionBytes));
      }
    } else {
      continue;
    }
    s.replacement = strip_control_characters(s.replacement);
    // Measured after cleaning: a replacement of "\r" alone is empty by now and dropped, and 2048
    // bytes pass where 2049 don't.
    if (s.replacement.empty() || s.replacement.size() > kMaxReplacementBytes) continue;
    out.push_back(std::move(s));
    // Only kept entries count, so of seven with two unusable all five good ones are returned.
    if (out.size() == kMaxSuggestions) break;
  }
  return out;
}

}  // namespace bq::assistant
