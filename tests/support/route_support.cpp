#include "support/route_support.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "platform/spawn.hpp"

namespace bq::test {

namespace {

// A hop to 127.0.0.1:`port` as `user`, checking host keys in `known_hosts`; no key files.
connection_backend::ResolvedSshHost loopback_hop(const std::string& alias, unsigned short port, const std::string& user,
                                                 const std::filesystem::path& known_hosts) {
  connection_backend::ResolvedSshHost hop;
  hop.alias = alias;
  hop.host = "127.0.0.1";
  hop.port = port;
  hop.user = user;
  hop.user_known_hosts_files = {known_hosts};
  return hop;
}

}  // namespace

connection_backend::ResolvedSshHost hop_for(const Sshd& sshd, const std::string& alias,
                                            const std::filesystem::path& known_hosts) {
  auto hop = loopback_hop(alias, sshd.port(), sshd.user(), known_hosts);
  hop.identity_files = {sshd.client_key()};
  return hop;
}

connection_backend::ResolvedSshHost peer_hop(const PeerServer& server, const std::string& alias,
                                             const std::filesystem::path& known_hosts) {
  return loopback_hop(alias, server.port(), server.user(), known_hosts);
}

void make_key(const std::filesystem::path& path, const std::string& passphrase) {
  // No -C is passed, so unlike generate_key's keys these carry ssh-keygen's default comment.
  auto made = platform::run_capture({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-f", path.string()});
  if (!made || !made->ok()) throw std::runtime_error("ssh-keygen failed");
}

std::expected<std::unique_ptr<connection_backend::BuiltinConnection>, connection_backend::SshError> connect(
    PromptSink& sink, connection_backend::PromptBroker& broker, const connection_backend::ResolvedSshHost& target,
    const std::filesystem::path& default_known_hosts, std::stop_token stop, std::uint8_t pane_id) {
  // The values are matched by position, so they must follow the order RouteRequest expects;
  // connect_noting repeats the same list.
  const connection_backend::RouteRequest request{default_known_hosts, sink, broker, target,
                                                 connection_backend::next_builtin_session_id(), false, pane_id, stop};
  return connection_backend::builtin_connect_route(request);
}

std::expected<std::unique_ptr<connection_backend::BuiltinConnection>, connection_backend::SshError> connect_noting(
    PromptSink& sink, connection_backend::PromptBroker& broker, const connection_backend::ResolvedSshHost& target,
    const std::filesystem::path& default_known_hosts, std::vector<std::string>& notices) {
  std::mutex mutex;
  connection_backend::RouteRequest request{default_known_hosts, sink, broker, target,
                                           connection_backend::next_builtin_session_id(), false, 7, {}};
  request.notice = [&](std::string_view line) {
    // The lock keeps `notices` intact should lines arrive from more than one thread. Each line is
    // copied into a string, since a string_view does not own its text.
    std::lock_guard lock(mutex);
    notices.emplace_back(line);
  };
  return connection_backend::builtin_connect_route(request);
}

SshLogin ssh_login(const Sshd& sshd, const std::filesystem::path& known_hosts,
                   const std::vector<std::filesystem::path>& identities) {
  // BatchMode makes ssh fail instead of waiting for a password or a confirmation nobody would
  // give. With -F /dev/null neither the user's nor the system's client configuration applies.
  std::vector<std::string> argv{"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o",
                                "IdentityAgent=none", "-o", "StrictHostKeyChecking=yes", "-o",
                                "UserKnownHostsFile=" + known_hosts.string(), "-o", "GlobalKnownHostsFile=/dev/null",
                                "-p", std::to_string(sshd.port())};
  for (const auto& identity : identities) argv.insert(argv.end(), {"-i", identity.string()});
  // ssh exits with the remote command's status, or 255 on an error of its own, so running `true`
  // makes a zero status mean that the login worked.
  argv.insert(argv.end(), {sshd.user() + "@127.0.0.1", "true"});
  auto ran = platform::run_capture(argv, {.time_limit = std::chrono::seconds(60)});
  // When run_capture itself fails, its error takes the place of ssh's output, so a test that
  // prints `err` still shows a reason.
  if (!ran) return {false, ran.error()};
  return {ran->ok(), ran->err};
}

void expect_lines_in_order(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t pos = 0;
  for (const auto& needle : needles) {
    const auto found = text.find(needle, pos);
    EXPECT_NE(found, std::string::npos) << "missing (in order): " << needle << "\n" << text;
    // EXPECT_NE records the failure without leaving the function, so the return keeps the first
    // missing needle from setting off reports about later ones.
    if (found == std::string::npos) return;
    // Searching on from behind the match means a repeated needle needs a second occurrence: in "a
    // b a", the needles a, b, a pass, while b, a, b fail at the last one.
    pos = found + needle.size();
  }
}

}  // namespace bq::test
