#pragma once
// Small helpers for tests of the built-in route: hop records for the test servers, key files, one call
// of the route, and ordered log checks.
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/peer_server.hpp"
#include "support/prompt_sink.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {

// A hop reaching `sshd` as its login user with its client key, checking host keys in `known_hosts`.
connection_backend::ResolvedSshHost hop_for(const Sshd& sshd, const std::string& alias,
                                            const std::filesystem::path& known_hosts);

// A hop reaching a server of another implementation (Dropbear, asyncssh) as its login user, checking
// host keys in `known_hosts`; no key files.
connection_backend::ResolvedSshHost peer_hop(const PeerServer& server, const std::string& alias,
                                             const std::filesystem::path& known_hosts);

// ssh-keygen -t ed25519 with that pass phrase ("" for none); `path`.pub is the public half.
void make_key(const std::filesystem::path& path, const std::string& passphrase);

[[nodiscard]] std::expected<std::unique_ptr<connection_backend::BuiltinConnection>, connection_backend::SshError>
connect(PromptSink& sink, connection_backend::PromptBroker& broker, const connection_backend::ResolvedSshHost& target,
        const std::filesystem::path& default_known_hosts, std::stop_token stop = {}, std::uint8_t pane_id = 7);

// As connect, with the lines the route shows the user beside the login (a key file passed over, a
// host certificate not verified) collected in `notices`, in order.
[[nodiscard]] std::expected<std::unique_ptr<connection_backend::BuiltinConnection>, connection_backend::SshError>
connect_noting(PromptSink& sink, connection_backend::PromptBroker& broker, const connection_backend::ResolvedSshHost& target,
               const std::filesystem::path& default_known_hosts, std::vector<std::string>& notices);

// The real ssh against `sshd` as its login user, with exactly these identities and known_hosts file
// (StrictHostKeyChecking yes, no agent asked, nothing else of the user's): whether it logs in, and
// what it said on its standard error.
struct SshLogin {
  bool logged_in = false;
  std::string err;
};
SshLogin ssh_login(const Sshd& sshd, const std::filesystem::path& known_hosts,
                   const std::vector<std::filesystem::path>& identities);
inline bool ssh_logs_in(const Sshd& sshd, const std::filesystem::path& known_hosts,
                        const std::vector<std::filesystem::path>& identities) {
  return ssh_login(sshd, known_hosts, identities).logged_in;
}

// Each needle occurs in `text`, each after the one before.
void expect_lines_in_order(const std::string& text, const std::vector<std::string>& needles);

}  // namespace bq::test
