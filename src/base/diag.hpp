#pragma once
// One diagnostic line on standard error: "[op] text". Never pass a secret, a frame or a prompt answer.
#include <string_view>

namespace bq::base {
void diag(std::string_view op, std::string_view text);
}  // namespace bq::base
