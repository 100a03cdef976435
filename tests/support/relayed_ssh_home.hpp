#pragma once
// A client home whose host alias "web" reaches a test sshd only through a relay (a slow link): its
// `.ssh/config` and `known_hosts` name the relay's port, and it holds the server's client key.
#include <cstdint>
#include <filesystem>

#include "support/sshd_fixture.hpp"

namespace bq::test {

void write_relayed_ssh_home(const std::filesystem::path& home, const Sshd& sshd, std::uint16_t relay_port);

}  // namespace bq::test
