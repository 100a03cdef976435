#pragma once
// A unique_ptr that ends what it holds with a C library's own free function:
// `base::UniqueWith<DIR, ::closedir> dir(::fdopendir(fd));`. The function is never called with null.
#include <memory>

namespace bq::base {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

template <class T, auto Free>
using UniqueWith = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace bq::base
