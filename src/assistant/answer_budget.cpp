/*
 * Meters a streamed answer delta by delta: with 10 bytes left, 12 ASCII bytes yield 10 and later
 * deltas nothing.
 */
#include "assistant/answer_budget.hpp"

#include "base/utf8.hpp"

namespace bq::assistant {

std::string_view AnswerBudget::take(std::string_view delta) {
  if (cut_) return {};
  if (delta.size() <= left_) {
    left_ -= delta.size();
    return delta;
  }
  cut_ = true;
  const auto fits = base::utf8_prefix_within(delta, left_);
  left_ = 0;
  return fits;
}

}  // namespace bq::assistant
