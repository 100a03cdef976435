// File panes on the OpenSSH routes never try a secret that nobody typed: against a host that takes
// only passwords, `ssh` runs in batch mode with no askpass program, so the login fails at once with
// the server's reason, the pane's error says what to do, and the server sees no password attempt.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string occurrences_in(const std::string& text, const std::string& needle) {
  std::string lines;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    const auto start = text.rfind('\n', at);
    lines += text.substr(start == std::string::npos ? 0 : start + 1, text.find('\n', at) - (start == std::string::npos ? 0 : start + 1)) + "\n";
  }
  return lines;
}

class ExternalLogin : public testing::Test {
protected:
  ExternalLogin() {
    sshd_.write_client_home(home_, "pw");
    // An askpass program that would answer with the right password, and a session that asks ssh to
    // use it even without a terminal: only the routes' own care keeps it from being asked.
    std::ofstream(askpass_) << "#!/bin/sh\necho called >> '" << asked_.string() << "'\necho '" << Sshd::password() << "'\n";
    ::chmod(askpass_.c_str(), 0755);
  }
  void set_language(const char* language) { set_setting(*page_, "language", language); }
  std::string failure(const std::string& cmd, const Json& args) {
    auto r = page_->call(cmd, args, 60s);
    if (!r) return "(no answer)";
    EXPECT_FALSE(r->ok) << cmd << " logged in: " << r->value.dump();
    return r->value.is_string() ? r->value.get<std::string>() : r->value.dump();
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path askpass_ = root_.path() / "askpass";
  fs::path asked_ = root_.path() / "askpass-called";
  Sshd sshd_{{.config_lines = {"AuthenticationMethods password"}}};
  ServedApp app_{with_home(home_, {{"SSH_ASKPASS", askpass_.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}})};
  std::unique_ptr<BridgeClient> page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
};

TEST_F(ExternalLogin, APasswordOnlyHostFailsWithTheServersReasonAndNoPasswordAttempt) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  struct Want { const char* language; const char* hint; };
  const Want wants[] = {
      {"en", "Add the key to the SSH agent (ssh-add), or choose the built-in SFTP backend in the settings"},
      {"ja", "鍵をSSH agentへ追加する (ssh-add) か、パスワードやパスフレーズを尋ねられる Builtin SFTP を設定で選んでください"},
  };
  int logins = 0;
  for (const auto& w : wants) {
    set_language(w.language);
    for (const char* backend : {"scp", "sftp"}) {
      SCOPED_TRACE(std::string(backend) + " in " + w.language);
      set_backend(*page_, backend);
      const auto verified = failure("verify_ssh_host_connection", {{"host", "pw"}});
      EXPECT_NE(verified.find("Permission denied"), std::string::npos) << verified;
      EXPECT_NE(verified.find(w.hint), std::string::npos) << verified;
      // ssh's reason ends in a full stop of its own; the hint's sentence does not double it.
      EXPECT_EQ(verified.find(".."), std::string::npos) << verified;
      EXPECT_EQ(verified.find(".。"), std::string::npos) << verified;
      const auto listed = failure("filer_list_dir", pane_args("ssh", {{"host", "pw"}, {"path", "~"}}));
      EXPECT_NE(listed.find("Permission denied"), std::string::npos) << listed;
      logins += 2;
    }
  }
  // Every login reached the server and was turned away there...
  EXPECT_TRUE(sshd_.wait_for_log("Connection closed by authenticating user", logins, 20s)) << sshd_.log_text();
  const auto log = sshd_.log_text();
  // ...and none of them tried a password or a keyboard-interactive answer.
  EXPECT_EQ(occurrences_in(log, "Failed password"), "");
  EXPECT_EQ(occurrences_in(log, "Failed keyboard-interactive"), "");
  EXPECT_EQ(occurrences_in(log, "Accepted"), "");
  EXPECT_FALSE(fs::exists(asked_)) << "ssh ran the askpass program";
}

}  // namespace
}  // namespace bq::test
