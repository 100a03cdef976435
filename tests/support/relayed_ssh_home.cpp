/*
 * Builds the home from the server's own config block and known_hosts lines, with the port
 * rewritten in both, so ssh dials the relay and still finds the server's host key.
 */
#include "support/relayed_ssh_home.hpp"

#include <fstream>
#include <string>

#include <fmt/format.h>

namespace bq::test {

namespace fs = std::filesystem;

void write_relayed_ssh_home(const fs::path& home, const Sshd& sshd, std::uint16_t relay_port) {
  const fs::path ssh = home / ".ssh";
  fs::create_directories(ssh);
  fs::permissions(ssh, fs::perms::owner_all);
  auto block = sshd.config_block("web");
  const auto server_port = fmt::format("Port {}\n", sshd.port());
  // The block must hold this exact line: otherwise find gives npos and replace throws
  // std::out_of_range.
  block.replace(block.find(server_port), server_port.size(), fmt::format("Port {}\n", relay_port));
  auto known = sshd.known_hosts_lines();
  // The delimiters make the whole port match, so 22 is not found inside 2222.
  const auto server_key = fmt::format("]:{} ", sshd.port());
  for (auto at = known.find(server_key); at != std::string::npos; at = known.find(server_key, at + 1))
    known.replace(at, server_key.size(), fmt::format("]:{} ", relay_port));
  std::ofstream(ssh / "config") << block;
  std::ofstream(ssh / "known_hosts") << known;
  fs::copy_file(sshd.client_key(), ssh / "id_ed25519", fs::copy_options::overwrite_existing);
  fs::permissions(ssh / "config", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(ssh / "id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace bq::test
