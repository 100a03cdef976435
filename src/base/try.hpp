#pragma once
// Early return for std::expected: yields the value, or returns the error from the enclosing function.
// A GNU statement expression; __extension__ keeps -pedantic quiet on g++.
#include <expected>
#include <utility>

#define BQ_TRY(expr)                                                              \
  __extension__({                                                                 \
    auto bq_try_result = (expr);                                                  \
    if (!bq_try_result) return std::unexpected(std::move(bq_try_result).error()); \
    std::move(*bq_try_result);                                                    \
  })
