/*
 * Makes hidden names from a random generator kept per thread, so concurrent callers share no
 * state.
 */
#include "filer/hidden_name.hpp"

#include <random>

#include <fmt/format.h>

namespace bq::filer {

std::string fresh_hidden_name(std::string_view what) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".brisquel-{}-{:016x}", what, random());
}

}  // namespace bq::filer
