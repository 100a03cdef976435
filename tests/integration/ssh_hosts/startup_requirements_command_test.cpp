/*
 * Saves pairs of backend settings through the bridge of one served app and compares what the
 * startup check then reports as missing.
 */
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

TEST(StartupRequirementsCommand, SshIsSkippedOnlyWhenBothBackendsAreExactlyBuiltin) {
  // The app's PATH names this directory alone, so the ssh tools are not found through it and the
  // answer doesn't depend on what the machine has installed.
  TempDir empty_path;
  ServedApp app({.env = {{"PATH", empty_path.path().string()}, {"SSH_AUTH_SOCK", ""}}});
  BridgeClient page(app.port(), app.token());
  auto settings = page.call("load_settings");
  ASSERT_TRUE(settings && settings->ok);

  struct Case { const char* terminal; const char* transfer; Json missing; };
  // The third pair differs from the second only in its capital B, which is enough to bring "ssh"
  // back; the other three keys are expected for every pair.
  const Case cases[] = {
      {"system_open_ssh", "sftp", Json::parse(R"({"missing":[{"key":"ssh"},{"key":"sshAdd"},{"key":"sshKeygen"},{"key":"sshAgent"}]})")},
      {"builtin", "builtin", Json::parse(R"({"missing":[{"key":"sshAdd"},{"key":"sshKeygen"},{"key":"sshAgent"}]})")},
      {"builtin", "Builtin", Json::parse(R"({"missing":[{"key":"ssh"},{"key":"sshAdd"},{"key":"sshKeygen"},{"key":"sshAgent"}]})")},
      {"builtin", "sftp", Json::parse(R"({"missing":[{"key":"ssh"},{"key":"sshAdd"},{"key":"sshKeygen"},{"key":"sshAgent"}]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + "/" + c.transfer);
    Json next = settings->value;
    next["terminal_backend"] = c.terminal;
    next["file_transfer_backend"] = c.transfer;
    auto saved = page.call("save_settings", {{"settings", next}});
    ASSERT_TRUE(saved && saved->ok) << (saved ? saved->value.dump() : "no answer");
    auto r = page.call("check_startup_requirements");
    ASSERT_TRUE(r && r->ok);
    // Compares the whole JSON, so an extra entry or another array order fails too.
    EXPECT_EQ(r->value, c.missing);
  }
}

}  // namespace
}  // namespace bq::test
