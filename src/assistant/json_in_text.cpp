#include "assistant/json_in_text.hpp"

#include <algorithm>

#include "base/json_parse.hpp"

namespace bq::assistant {

std::optional<Json> find_json_in_text(std::string_view text, const std::function<bool()>& stopped) {
  // A floor keeps short replies, brackets in their prose and all, from running out.
  std::size_t budget = kJsonSearchReadsPerByte * text.size() + 64 * 1024;
  for (std::size_t start = text.find_first_of("[{"); start != std::string_view::npos;
       start = text.find_first_of("[{", start + 1)) {
    if (stopped()) return std::nullopt;
    // The reader never gets past the budget that is left, so the whole search stays within it.
    auto found = base::parse_leading_json(text.substr(start, std::min(budget, text.size() - start)));
    if (found.value) return std::move(found.value);
    budget -= std::min(budget, std::max<std::size_t>(found.read, 1));
    if (budget == 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace bq::assistant
