#pragma once
// Text helpers of the file panes: program output and file names as valid UTF-8, trimming, and the
// refusal of names that only exist as a stand-in.
#include <expected>
#include <string>
#include <string_view>

namespace bq::filer {

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// `bytes` as UTF-8: each invalid sequence (each maximal subpart of one) becomes U+FFFD.
std::string decode_lossy(std::string_view bytes);

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// An I/O error as the file panes show it: "No such file or directory (os error 2)".
std::string io_error_text(int err);

// A name that was not valid UTF-8 reaches the page with U+FFFD in it. Acting on such a name would act
// on some other file (or none), so every operand that holds U+FFFD is refused.
[[nodiscard]] std::expected<void, std::string> check_operand(std::string_view path);

}  // namespace bq::filer
