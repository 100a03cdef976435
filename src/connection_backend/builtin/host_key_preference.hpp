#pragma once
// Which host-key algorithms the key exchange asks for first. A server with keys of several types
// shows the one the client prefers; if that is a type we have not recorded for the host, a host we
// know would look new. So, as ssh does, the algorithms of the key types recorded for the host go first.
#include <span>
#include <string>
#include <string_view>

#include "connection_backend/builtin/known_hosts.hpp"

namespace bq::connection_backend {

// `algorithms` (comma-separated, in order of preference) with those whose key type is among `known`
// moved to the front, each group in its own order. Every RSA signature algorithm counts as the
// "ssh-rsa" key type.
std::string prefer_known_host_key_types(std::string_view algorithms, std::span<const KnownHostKey> known);

}  // namespace bq::connection_backend
