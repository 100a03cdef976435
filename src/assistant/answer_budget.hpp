#pragma once
// What one streamed answer may hold. An endpoint can stream without end; past the bound the request
// is stopped and the page is told the answer was cut, so neither this process nor the page has to
// hold, carry or draw more than that.
#include <cstddef>
#include <string_view>

namespace bq::assistant {

class AnswerBudget {
public:
  // Far more than a model's longest answer; a page draws this much markdown in well under a second.
  static constexpr std::size_t kMaxAnswerBytes = 256u << 10;

  explicit AnswerBudget(std::size_t limit = kMaxAnswerBytes) : left_(limit) {}

  // The part of `delta` that still fits, cut before a UTF-8 sequence the bound would split. Once a
  // delta did not fit whole, the answer is cut and nothing more fits.
  std::string_view take(std::string_view delta);
  bool cut() const { return cut_; }

private:
  std::size_t left_;
  bool cut_ = false;
};

}  // namespace bq::assistant
