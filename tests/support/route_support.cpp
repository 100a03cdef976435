#include "support/route_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/spawn.hpp"

namespace bq::test {

connection_backend::ResolvedSshHost hop_for(const Sshd& sshd, const std::string& alias,
                                            const std::filesystem::path& known_hosts) {
  connection_backend::ResolvedSshHost hop;
  hop.alias = alias;
  hop.host = "127.0.0.1";
  hop.port = sshd.port();
  hop.user = sshd.user();
  hop.identity_files = {sshd.client_key()};
  hop.user_known_hosts_files = {known_hosts};
  return hop;
}

void make_key(const std::filesystem::path& path, const std::string& passphrase) {
  auto made = platform::run_capture({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-f", path.string()});
  if (!made || !made->ok()) throw std::runtime_error("ssh-keygen failed");
}

std::expected<std::unique_ptr<connection_backend::BuiltinConnection>, connection_backend::SshError> connect(
    PromptSink& sink, connection_backend::PromptBroker& broker, const connection_backend::ResolvedSshHost& target,
    const std::filesystem::path& default_known_hosts, std::stop_token stop, std::uint8_t pane_id) {
  const connection_backend::RouteRequest request{default_known_hosts, sink, broker, target,
                                                 connection_backend::next_builtin_session_id(), false, pane_id, stop};
  return connection_backend::builtin_connect_route(request);
}

void expect_lines_in_order(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t pos = 0;
  for (const auto& needle : needles) {
    const auto found = text.find(needle, pos);
    EXPECT_NE(found, std::string::npos) << "missing (in order): " << needle << "\n" << text;
    if (found == std::string::npos) return;
    pos = found + needle.size();
  }
}

}  // namespace bq::test
