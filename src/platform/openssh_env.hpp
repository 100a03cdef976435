#pragma once
// The environment changes for an OpenSSH client that must never ask anybody anything: no askpass
// program is run, whatever the desktop session set up. With `-o BatchMode=yes` on its command line, a
// login that needs a password, a pass phrase or a host key answer fails at once with the server's
// reason, and no secret that nobody typed reaches the server.
#include <vector>

#include "platform/spawn.hpp"

namespace bq::platform {

inline std::vector<EnvOverride> no_askpass_env() {
  return {{"SSH_ASKPASS", std::nullopt}, {"SSH_ASKPASS_REQUIRE", "never"}};
}

}  // namespace bq::platform
