// The foundation against a real sshd: our client configuration negotiates, the server's host key goes
// through the known_hosts decision, and keys loaded by our own readers log in through libssh.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "connection_backend/builtin/client_config.hpp"
#include "connection_backend/builtin/host_key_check.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "platform/spawn.hpp"
#include "support/prompt_sink.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

// Makes five key files with ssh-keygen and puttygen, authorizes them all on one sshd, then logs in
// once per key over a new libssh session. Within a session the order matters: configure, connect,
// check the server's key, and only then offer the user's key. The known_hosts path, the broker and
// the prompt sink are shared by all rows, so what the first session records decides how the later
// ones go.
struct SessionFree {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;

// Returns void because ASSERT_TRUE needs that; a failure leaves only this function, and the
// calling test goes on.
void make_key(const std::vector<std::string>& argv) {
  auto r = platform::run_capture(argv);
  ASSERT_TRUE(r && r->ok()) << argv[0] << (r ? r->err : r.error());
}

TEST(KeyLogin, HostKeyCheckThenLoginWithEveryKeyKind) {
  test::Sshd sshd;
  test::TempDir dir;
  const auto pass_file = dir.path() / "pass";
  std::ofstream(pass_file) << "ppk pass\n";
  struct Row {
    std::string name;
    std::vector<std::string> make;
    std::optional<std::string_view> passphrase;
    std::string pub;
  };
  auto key = [&](std::string_view n) { return (dir.path() / std::string(n)).string(); };
  std::vector<Row> rows = {
      {"ed25519 openssh, pass phrase", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "pw word", "-f", key("ed")}, "pw word", key("ed") + ".pub"},
      {"ecdsa PKCS#8", {"ssh-keygen", "-q", "-t", "ecdsa", "-m", "PKCS8", "-N", "", "-f", key("ec")}, {}, key("ec") + ".pub"},
      {"rsa PEM", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", key("rsa")}, {}, key("rsa") + ".pub"},
      {"rsa openssh", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", key("rsa2")}, {}, key("rsa2") + ".pub"},
      {"ed25519 PPK", {"puttygen", "-t", "ed25519", "-o", key("p.ppk"), "--new-passphrase", pass_file.string()}, "ppk pass", ""},
  };
  for (auto& row : rows) {
    make_key(row.make);
    // An empty pub marks the row whose tool writes only the private file, so the public half is
    // exported here in the OpenSSH form that the other rows already have.
    if (row.pub.empty()) {
      row.pub = key("p.pub");
      make_key({"puttygen", key("p.ppk"), "-O", "public-openssh", "-o", row.pub, "--old-passphrase", pass_file.string()});
    }
    sshd.authorize(row.pub);
  }

  PromptBroker broker;
  test::PromptSink sink(broker);
  sink.on_host_key([](const Json&) { return true; });
  // The test creates neither this file nor its ssh directory, so accepting the first key has to
  // produce both for later rows to match.
  const auto known_hosts = dir.path() / "ssh" / "known_hosts";
  ResolvedSshHost hop;
  hop.host = "127.0.0.1";
  hop.port = sshd.port();
  hop.user = sshd.user();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Session session(ssh_new());
    // Has to come before ssh_connect, which negotiates the algorithms during the key exchange.
    ASSERT_TRUE(apply_client_config(session.get(), build_client_config(hop)));
    ssh_options_set(session.get(), SSH_OPTIONS_HOST, hop.host.c_str());
    // libssh reads the port through a pointer to unsigned int, hence a variable of exactly that
    // type.
    const unsigned int port = hop.port;
    ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.get(), SSH_OPTIONS_USER, hop.user.c_str());
    ASSERT_EQ(ssh_connect(session.get()), SSH_OK) << ssh_get_error(session.get());
    ssh_key raw = nullptr;
    ASSERT_EQ(ssh_get_server_publickey(session.get(), &raw), SSH_OK);
    SshKey server_key(raw);
    const auto check = host_key_check_for(hop, known_hosts, 1);
    auto decision = verify_server_key(check, server_key.get(), {sink, broker, 1, {}, {}}, {});
    ASSERT_TRUE(decision) << debug_form(decision.error());

    // The ssh-keygen commands end with the key path after -f, but the puttygen command ends with
    // the pass phrase file, so its key path is named directly.
    const auto path = row.name.ends_with("PPK") ? key("p.ppk") : row.make[row.make.size() - 1];
    auto loaded = load_private_key(path, row.passphrase);
    ASSERT_TRUE(loaded) << loaded.error();
    auto libssh_key = to_libssh_key(*loaded);
    ASSERT_TRUE(libssh_key) << libssh_key.error();
    // With a null user name libssh uses the one set in the session options above.
    EXPECT_EQ(ssh_userauth_publickey(session.get(), nullptr, libssh_key->get()), SSH_AUTH_SUCCESS)
        << ssh_get_error(session.get());
  }
  // The first connection asked and recorded the key; every later one matched it.
  const auto prompts = sink.events();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].payload["info"]["host"], "127.0.0.1");
  EXPECT_EQ(prompts[0].payload["info"]["algorithm"], "ssh-ed25519");
}

}  // namespace
}  // namespace bq::connection_backend
