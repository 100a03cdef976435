/*
 * Refuses any path containing the three bytes of U+FFFD; one_line escapes the quoted path, so line
 * breaks in it cannot split the error.
 */
#include "base/stand_in_name.hpp"

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/utf8.hpp"

namespace bq::base {

std::expected<void, std::string> check_operand(std::string_view path) {
  if (path.find(kReplacementUtf8) == std::string_view::npos) return {};
  return std::unexpected(fmt::format(
      "Refusing a name holding U+FFFD: it stands for bytes that were not valid UTF-8, so it names no file as written: {}",
      one_line(path)));
}

}  // namespace bq::base
