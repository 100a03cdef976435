#pragma once
// Text helpers of the file panes: program output and file names as valid UTF-8, trimming, and the
// refusal of names that only exist as a stand-in.
#include <expected>
#include <string>
#include <string_view>

#include "base/stand_in_name.hpp"
#include "base/utf8.hpp"

namespace bq::filer {

// The program's one UTF-8 reader, under the names the file panes use.
using base::decode_lossy;
using base::kReplacementUtf8;
using base::trim_white_space;
// Every operand that holds U+FFFD is refused: it names some other file, or none.
using base::check_operand;

}  // namespace bq::filer
