#pragma once
// Walks a text for the JSON reader and remembers how far the reader has got, which the reader itself
// does not tell: where a value ends, or where a refused text stopped being read.
#include <cstddef>
#include <iterator>

namespace bq::base {

class CountingIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* base, std::size_t* consumed) : at_(at), base_(base), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return at_ == o.at_; }
  bool operator!=(const CountingIterator& o) const { return at_ != o.at_; }

private:
  const char* at_;
  const char* base_;
  std::size_t* consumed_;
};

}  // namespace bq::base
