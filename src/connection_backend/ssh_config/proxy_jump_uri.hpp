#pragma once
// The URI form of a ProxyJump entry, ssh://[user[;params]@]host[:port][/], read as ssh reads it.
#include <expected>
#include <optional>
#include <string_view>

#include "connection_backend/ssh_config/option_values.hpp"

namespace bq::connection_backend {

// None when `piece` does not begin with "ssh://" (the scheme in lower case, as ssh wants it). The
// user is percent-decoded ("+" is a blank) and its ";" parameters dropped; an empty user, an empty
// host, a port outside 1..65535 or a path after the host fails with "ProxyJumpの指定が不正です".
[[nodiscard]] std::optional<std::expected<JumpHostSpec, SshError>> parse_jump_uri(std::string_view piece);

}  // namespace bq::connection_backend
