/*
 * These tests run the startup check against a controlled environment, with PATH pointing at a
 * scratch directory and SSH_AUTH_SOCK at a socket the test owns. Tools are small scripts, and the
 * agent is a listening Unix socket. What the check reports as missing is reduced to its keys, so
 * both the content and the order of the report are compared.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>

#include "platform/unique_fd.hpp"
#include "ssh_hosts/startup_requirements.hpp"
#include "support/test_env.hpp"

namespace bq::ssh_hosts {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::vector<std::string> keys(const StartupRequirements& r) {
  std::vector<std::string> out;
  for (const auto& m : r.missing) out.push_back(m.key);
  return out;
}

// A directory of stand-in tools: each exits with `code` (failing tools still count as present).
void add_tool(const std::filesystem::path& dir, const char* name, int code) {
  const auto path = dir / name;
  // The stream is a temporary, so the script is written and closed by the end of this statement;
  // Linux refuses to execute a file still open for writing.
  std::ofstream(path) << "#!/bin/sh\nexit " << code << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(StartupRequirements, NothingAvailableIsReportedInProbeOrder) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  ScopedEnv agent("SSH_AUTH_SOCK", nullptr);
  EXPECT_EQ(keys(check_startup_requirements({})), (std::vector<std::string>{"ssh", "sshAdd", "sshKeygen", "sshAgent"}));
  // Switching off the ssh probe removes only that key; the other three keep their order.
  EXPECT_EQ(keys(check_startup_requirements({.probe_ssh = false})),
            (std::vector<std::string>{"sshAdd", "sshKeygen", "sshAgent"}));
}

TEST(StartupRequirements, ToolsThatStartCountWhateverTheirExitCode) {
  TempDir tools;
  add_tool(tools.path(), "ssh", 255);
  add_tool(tools.path(), "ssh-add", 2);  // no agent: still present
  add_tool(tools.path(), "ssh-keygen", 1);
  ScopedEnv path("PATH", tools.path().c_str());
  // A listening socket stands in for the agent.
  TempDir dir;
  const auto sock_path = (dir.path() / "agent.sock").string();
  platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening is enough, since the kernel completes connections from the backlog without any
  // accept() call.
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  {
    ScopedEnv agent("SSH_AUTH_SOCK", sock_path.c_str());
    EXPECT_TRUE(check_startup_requirements({}).missing.empty());
  }
  // Closing the socket does not remove its file, so the path still exists. The agent must be
  // reported missing because nothing answers there, not because the file is gone.
  listener.reset();  // nobody listens any more: the agent is missing
  ScopedEnv agent("SSH_AUTH_SOCK", sock_path.c_str());
  EXPECT_EQ(keys(check_startup_requirements({})), (std::vector<std::string>{"sshAgent"}));
}

}  // namespace
}  // namespace bq::ssh_hosts
