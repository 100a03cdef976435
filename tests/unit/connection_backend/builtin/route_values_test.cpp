// The route's pure parts: the hop list, the stage error's form, the authentication gate, the counter.
#include <gtest/gtest.h>

#include "connection_backend/builtin/authenticate.hpp"
#include "connection_backend/builtin/connect_route.hpp"

namespace bq::connection_backend {
namespace {

ResolvedSshHost named(std::string alias) {
  ResolvedSshHost hop;
  hop.alias = alias;
  hop.host = alias + ".example";
  return hop;
}

TEST(SshRoute, JumpHostsThenTheTargetWithoutItsJumpList) {
  auto target = named("target");
  EXPECT_EQ(ssh_route(target).size(), 1u);
  auto j1 = named("j1");
  j1.proxy_jump = {named("ignored")};  // a jump entry's own list is never followed
  target.proxy_jump = {j1, named("j2")};
  const auto route = ssh_route(target);
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route[0].alias, "j1");
  EXPECT_EQ(route[1].alias, "j2");
  EXPECT_EQ(route[2].alias, "target");
  EXPECT_TRUE(route[2].proxy_jump.empty());
  EXPECT_EQ(target.proxy_jump.size(), 2u);  // the caller's record is untouched
}

TEST(RouteStageError, KindMessageAndDetailForms) {
  const auto hop = named("web");
  struct Case {
    SshError inner;
    std::string message;
    std::optional<std::string> detail;
  };
  const std::string stage_failed = "SSH経路 2/3 (web) のSSH handshakeに失敗しました";
  const Case cases[] = {
      {SshError::make(SshErrorKind::Connection, "SSH接続がタイムアウトしました"), stage_failed, "SSH接続がタイムアウトしました"},
      {SshError::make(SshErrorKind::Connection, "Builtin SSH接続に失敗しました", "Connection refused"), stage_failed,
       "Builtin SSH接続に失敗しました: Connection refused"},
      // A host key refused or changed is the headline itself, its explanation the detail.
      {SshError::make(SshErrorKind::HostKeyRejected, "SSHホスト鍵が拒否されました"), "SSH経路 2/3 (web): SSHホスト鍵が拒否されました",
       std::nullopt},
      {SshError::make(SshErrorKind::HostKeyChanged, "SSHホスト鍵がknown_hostsの登録内容と一致しません", "警告: …"),
       "SSH経路 2/3 (web): SSHホスト鍵がknown_hostsの登録内容と一致しません", "警告: …"},
  };
  for (const auto& c : cases) {
    const auto error = route_stage_error(2, 3, hop, "SSH handshake", c.inner);
    EXPECT_EQ(error.kind, c.inner.kind);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.detail, c.detail);
  }
}

TEST(AuthMethodGate, SwitchesAndPreferredAuthenticationsCaseFolded) {
  struct Case {
    std::string name;
    std::function<void(ResolvedSshHost&)> set;
    bool publickey, password, keyboard_interactive;
  };
  const std::vector<Case> cases = {
      {"defaults", [](ResolvedSshHost&) {}, true, true, true},
      {"password only", [](ResolvedSshHost& h) { h.preferred_authentications = {"password"}; }, false, true, false},
      {"capitals", [](ResolvedSshHost& h) { h.preferred_authentications = {"PUBLICKEY", "Password"}; }, true, true, false},
      {"blank around an entry does not match",
       [](ResolvedSshHost& h) { h.preferred_authentications = {" publickey", "password "}; }, false, false, false},
      {"PubkeyAuthentication no", [](ResolvedSshHost& h) { h.pubkey_authentication = false; }, false, true, true},
      {"KbdInteractiveAuthentication no", [](ResolvedSshHost& h) { h.kbd_interactive_authentication = false; }, true, true, false},
      {"empty list", [](ResolvedSshHost& h) { h.preferred_authentications.clear(); }, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedSshHost hop;
    c.set(hop);
    const auto gate = auth_method_gate(hop);
    EXPECT_EQ(gate.publickey, c.publickey);
    EXPECT_EQ(gate.password, c.password);
    EXPECT_EQ(gate.keyboard_interactive, c.keyboard_interactive);
  }
}

TEST(BuiltinSessionId, ConsecutiveNumbers) {
  const auto first = next_builtin_session_id();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(next_builtin_session_id(), first + 1);
}

}  // namespace
}  // namespace bq::connection_backend
