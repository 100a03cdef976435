/*
 * Rewrites Windows drive paths into WSL mount paths. One decoder finds the leading letter for both
 * the test and the conversion, and its byte length tells where the colon must stand. Letters are
 * judged by Unicode category, so the letter may take several bytes.
 */
#include "transfer/wsl_path.hpp"

#include <utf8proc.h>

namespace bq::transfer {
namespace {

// The first character of `text` when it is alphabetic, with its length in bytes; 0 otherwise.
std::size_t leading_letter(std::string_view text, utf8proc_int32_t& letter) {
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &letter);
  // Empty text gives 0 and malformed UTF-8 a negative code; neither counts as a letter.
  if (n <= 0) return 0;
  switch (utf8proc_category(letter)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_NL:
      return static_cast<std::size_t>(n);
    default:
      return 0;
  }
}

}  // namespace

bool has_drive_letter(std::string_view path) {
  utf8proc_int32_t letter = 0;
  const std::size_t n = leading_letter(path, letter);
  return n > 0 && path.size() > n && path[n] == ':';
}

std::string windows_path_to_wsl(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (!has_drive_letter(slashed)) return slashed;
  utf8proc_int32_t letter = 0;
  const std::size_t n = leading_letter(slashed, letter);
  std::string out = "/mnt/";
  utf8proc_uint8_t lower[4];
  const auto len = utf8proc_encode_char(utf8proc_tolower(letter), lower);
  out.append(reinterpret_cast<const char*>(lower), static_cast<std::size_t>(len));
  // The colon stands at n, so n + 1 never passes the end: "D:" appends nothing, "C:/Users" appends
  // "/Users".
  out.append(slashed, n + 1);
  return out;
}

std::string local_path_for_wsl(std::string_view path) {
  return has_drive_letter(path) ? windows_path_to_wsl(path) : std::string(path);
}

}  // namespace bq::transfer
