#include "assistant/answer_budget.hpp"

namespace bq::assistant {

std::string_view AnswerBudget::take(std::string_view delta) {
  if (cut_) return {};
  if (delta.size() <= left_) {
    left_ -= delta.size();
    return delta;
  }
  cut_ = true;
  std::size_t end = left_;
  // Back over continuation bytes to the start of the sequence that would be split.
  while (end > 0 && (static_cast<unsigned char>(delta[end]) & 0xC0) == 0x80) --end;
  left_ = 0;
  return delta.substr(0, end);
}

}  // namespace bq::assistant
