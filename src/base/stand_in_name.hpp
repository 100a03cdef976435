#pragma once
// Names that only exist as a stand-in. A name that was not valid UTF-8 reaches the page with U+FFFD
// in it, and the page can only send that text back. Acting on it would act on some other file (the
// one whose name really holds U+FFFD) or on none, so every path that holds U+FFFD is refused.
#include <expected>
#include <string>
#include <string_view>

namespace bq::base {

// Fails with "Refusing a name holding U+FFFD: …" and the path on one line.
[[nodiscard]] std::expected<void, std::string> check_operand(std::string_view path);

}  // namespace bq::base
