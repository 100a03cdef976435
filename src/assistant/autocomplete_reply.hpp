#pragma once
// Command suggestions: the request to the autocomplete model and the reading of its answer.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/records.hpp"
#include "base/json.hpp"

namespace bq::assistant {

inline constexpr std::size_t kMaxSuggestions = 5;
// A suggestion is typed into the shell when chosen: one longer than any command line a user would
// take from a list is dropped whole, never cut to a different command.
inline constexpr std::size_t kMaxReplacementBytes = 2048;
// A description is only shown; a longer one is cut.
inline constexpr std::size_t kMaxDescriptionBytes = 512;

inline constexpr std::string_view kAutocompleteCancelled = "Autocomplete request cancelled";

struct AutocompleteSuggestion {
  std::string replacement;
  bool replace_entire_input = false;
  std::optional<std::string> description;
};

Json to_json(const AutocompleteSuggestion& s);

// A suggestion is written to the shell as typed input: without control characters (C0, DEL, C1) a
// chosen suggestion can never press Enter or start an escape sequence.
std::string strip_control_characters(std::string_view text);

// The chat messages that ask for at most five completions as a JSON array.
Json autocomplete_messages(const GenerateLlmAutocompleteInput& input);

// The model's answer: a JSON array of suggestions, or an object holding one under "suggestions", maybe
// inside a fenced block or among other words. Suggestions left empty by the cleaning or longer than
// kMaxReplacementBytes are dropped; at most five are kept. An answer without such JSON fails with what was wrong.
// Once `stopped` says yes the reading ends, failing with kAutocompleteCancelled.
[[nodiscard]] std::expected<std::vector<AutocompleteSuggestion>, std::string> read_autocomplete_reply(
    std::string_view text, const std::function<bool()>& stopped = [] { return false; });

}  // namespace bq::assistant
