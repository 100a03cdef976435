#pragma once
// Text helpers of the file panes: program output and file names as valid UTF-8, trimming, and the
// refusal of names that only exist as a stand-in.
#include <expected>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace bq::filer {

// The program's one UTF-8 reader, under the names the file panes use.
using base::decode_lossy;
using base::kReplacementUtf8;
using base::trim_white_space;

// A name that was not valid UTF-8 reaches the page with U+FFFD in it. Acting on such a name would act
// on some other file (or none), so every operand that holds U+FFFD is refused.
[[nodiscard]] std::expected<void, std::string> check_operand(std::string_view path);

}  // namespace bq::filer
