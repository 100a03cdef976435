// The sshd fixture itself, through OpenSSH's own client: the logins and sessions that later tests
// stand on, and that killing the server ends its sessions too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Child {
  pid_t pid = -1;
  int out = -1;
};

// Starts `ssh` with the scratch home as its passwd home; stdout and stderr go to one pipe.
Child start_ssh(const fs::path& home, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  for (auto& [k, v] : nss_wrapper_env(home)) env[k] = v;
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::setsid();  // no controlling terminal: ssh asks SSH_ASKPASS, never a tty
    args.insert(args.begin(), "ssh");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("ssh", argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// Reads to the end and reaps: the exit status and everything printed.
std::pair<int, std::string> finish(Child child) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(child.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

class SshdFixtureTest : public ::testing::Test {
protected:
  void SetUp() override { sshd_.write_client_home(home_.path(), "fixture"); }
  std::vector<std::string> to(std::vector<std::string> extra) {
    std::vector<std::string> args = {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "fixture"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TempDir home_;
  Sshd sshd_;
};

TEST_F(SshdFixtureTest, KeyLoginRunsACommandInTheWorkDirectory) {
  std::ofstream(sshd_.work_dir() / "probe.txt") << "remote side\n";
  auto [code, out] = finish(start_ssh(home_.path(), to({"cat", "--", (sshd_.work_dir() / "probe.txt").string()})));
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "remote side\n");
  EXPECT_TRUE(sshd_.wait_for_log("Accepted publickey for " + sshd_.user())) << sshd_.log_text();
}

TEST_F(SshdFixtureTest, UnknownHostKeyIsRefusedUnderStrictChecking) {
  fs::remove(home_.path() / ".ssh/known_hosts");
  auto [code, out] = finish(start_ssh(home_.path(), to({"true"})));
  EXPECT_EQ(code, 255);
  EXPECT_NE(out.find("Host key verification failed"), std::string::npos) << out;
}

TEST_F(SshdFixtureTest, PasswordLoginAndPtyOnTheRootServer) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const fs::path askpass = home_.path() / "askpass.sh";
  std::ofstream(askpass) << "#!/bin/sh\necho '" << Sshd::password() << "'\n";
  fs::permissions(askpass, fs::perms::owner_all);
  auto [code, out] = finish(start_ssh(
      home_.path(),
      {"-o", "StrictHostKeyChecking=yes", "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password",
       "-tt", "fixture", "tty"},
      {{"SSH_ASKPASS", askpass.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}}));
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
  EXPECT_TRUE(sshd_.wait_for_log("Accepted password for " + sshd_.user())) << sshd_.log_text();
}

TEST_F(SshdFixtureTest, KillEndsLiveSessions) {
  Child child = start_ssh(home_.path(), to({"sleep", "60"}));
  ASSERT_TRUE(sshd_.wait_for_log("Starting session")) << sshd_.log_text();
  sshd_.kill();
  auto [code, out] = finish(child);  // returns once the server side is gone
  EXPECT_EQ(code, 255) << out;
}

}  // namespace
}  // namespace bq::test
