// A server that shows a host certificate, and a known_hosts that trusts only its certificate
// authority: ssh connects, and the built-in client, which does not verify host certificates, says so
// instead of calling the host unknown. Where the authority's line does not take the host in (another
// host, a negated pattern), ssh refuses as well, and the built-in client says the key is unknown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

struct CertRow {
  std::string name;
  std::string hosts;  // the @cert-authority line's host patterns ({port} for the server's)
  StrictHostKeyChecking mode = StrictHostKeyChecking::Yes;
  bool taken_in = true;  // the line takes the host in: ssh connects, and we say why we cannot
};

TEST(HostCertificate, TheBuiltInClientSaysItDoesNotVerifyThem) {
  test::TempDir dir;
  const auto ca = dir.path() / "host_ca";
  test::run_or_throw({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", ca.string()});
  std::string ca_type, ca_key;
  std::ifstream(ca.string() + ".pub") >> ca_type >> ca_key;
  test::Sshd sshd(test::SshdOptions{.host_certificate_ca = ca});
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  const auto port = std::to_string(sshd.port());

  const std::vector<CertRow> rows = {
      {"the host itself", "[127.0.0.1]:{port}"},
      {"a wildcard pattern", "[127.0.0.*]:*"},
      {"asked about the host's own key", "[127.0.0.1]:{port}", StrictHostKeyChecking::Ask},
      {"another host", "[10.0.0.1]:{port}", StrictHostKeyChecking::Yes, false},
      {"a negated pattern", "[127.0.0.*]:*,![127.0.0.1]:{port}", StrictHostKeyChecking::Yes, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto known_hosts = dir.path() / "known_hosts";
    const auto hosts = fmt::format(fmt::runtime(row.hosts), fmt::arg("port", port));
    // A comment line first, so the authority stands on line 2.
    std::ofstream(known_hosts, std::ios::trunc) << "# host certificates\n@cert-authority " << hosts << " " << ca_type << " "
                                                << ca_key << "\n";
    EXPECT_EQ(test::ssh_logs_in(sshd, known_hosts, {sshd.client_key()}), row.taken_in);

    auto hop = test::hop_for(sshd, "cert", known_hosts);
    hop.strict_host_key_checking = row.mode;
    PromptBroker broker;
    test::PromptSink sink(broker);
    sink.on_host_key([](const Json&) { return false; });
    std::vector<std::string> lines;
    auto connected = test::connect_noting(sink, broker, hop, known_hosts, lines);
    ASSERT_FALSE(connected);
    const auto& error = connected.error();
    if (row.mode == StrictHostKeyChecking::Ask) {
      // The question about the host's own key is still put, and the pane says why it is put.
      EXPECT_EQ(error.kind, SshErrorKind::HostKeyRejected);
      EXPECT_EQ(sink.events().size(), 1u);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], fmt::format("known_hostsには 127.0.0.1:{} の認証局が登録されていますが、Builtin SSHクライアントは"
                                      "ホスト証明書を検証しないため、ホスト自身の鍵を確認します",
                                      port));
      continue;
    }
    EXPECT_EQ(error.kind, SshErrorKind::HostKeyUnknown);
    EXPECT_TRUE(lines.empty());
    if (row.taken_in) {
      EXPECT_EQ(error.message,
                fmt::format("SSH経路 1/1 (cert): known_hostsには 127.0.0.1:{} の認証局が登録されています ({} の 2 行目) が、"
                            "Builtin SSHクライアントはホスト証明書を検証しません。OpenSSHクライアント (ターミナルバックエンドの設定) "
                            "を使うか、ホスト自身の鍵をknown_hostsに登録してください",
                            port, known_hosts.string()));
    } else {
      EXPECT_EQ(error.message, "SSH経路 1/1 (cert): SSHホスト鍵がknown_hostsに登録されていません");
    }
  }
}

}  // namespace
}  // namespace bq::connection_backend
