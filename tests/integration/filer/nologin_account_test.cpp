// A file pane on an account whose login shell is nologin, as disabled and service accounts have: the
// login works, and every command prints the host's refusal on standard output and exits 1. The
// commands of the SSH-command route fail with the host's own words, not with a command that "wrote
// nothing", and change nothing.
#include <filesystem>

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

constexpr const char* kRefusal = "This account is currently not available.";

class NologinAccount : public testing::Test {
protected:
  NologinAccount() {
    if (!sshd_.second_user().empty()) sshd_.write_client_home(home_, "web", sshd_.second_user());
  }

  // The error of a command that must fail.
  std::string failure(const std::string& cmd, Json own) {
    SCOPED_TRACE(cmd);
    auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 60s);
    EXPECT_TRUE(r.has_value());
    if (!r) return "(no answer)";
    EXPECT_FALSE(r->ok) << cmd << " answered ok: " << r->value.dump();
    return r->value.is_string() ? r->value.get<std::string>() : r->value.dump();
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  Sshd sshd_{{.nologin_account = true}};
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
};

TEST_F(NologinAccount, ListAndMkdirOnTheSshCommandRouteFailWithTheHostsMessage) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "scp");
  const auto work = sshd_.second_work_dir();
  struct Case {
    const char* cmd;
    Json own;
    const char* starts;
  };
  const Case cases[] = {
      {"filer_list_dir", {{"path", work.string()}}, "SSH command failed: "},
      {"filer_list_dir", {{"path", "~"}}, "Failed to expand ~: "},
      {"filer_mkdir", {{"path", work.string()}, {"name", "made"}}, "SSH mkdir failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own.dump());
    const auto error = failure(c.cmd, c.own);
    EXPECT_TRUE(error.starts_with(c.starts)) << error;
    EXPECT_NE(error.find(kRefusal), std::string::npos) << error;
    EXPECT_EQ(error.find("wrote nothing"), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(work / "made"));
}

// Over SFTP the host's words come where the server's version should: both SFTP backends show them,
// not a packet length read from the text.
TEST_F(NologinAccount, ListingOverSftpFailsWithTheHostsMessage) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto work = sshd_.second_work_dir();
  struct Case {
    const char* backend;
    const char* starts;
  };
  const Case cases[] = {
      {"sftp", "Failed to establish SFTP connection: the server wrote text instead of answering SFTP: "},
      {"builtin", "SFTP connection failed: the server wrote text instead of answering SFTP: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    set_backend(*page_, c.backend);
    const auto error = failure("filer_list_dir", {{"path", work.string()}});
    EXPECT_NE(error.find(std::string(c.starts) + kRefusal), std::string::npos) << error;
    EXPECT_EQ(error.find("Bad message"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace bq::test
