/*
 * Runs a private ssh-agent: the constructor starts it and reads its pid, add() loads keys into it,
 * and the destructor ends it.
 */
#include "support/ssh_agent_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <stdexcept>

#include "platform/spawn.hpp"

namespace bq::test {

SshAgent::SshAgent() : socket_(dir_.path() / "agent.sock") {
  // -s prints the daemon's pid; it is ours to kill.
  auto started = platform::run_capture({"ssh-agent", "-s", "-a", socket_.string()});
  if (!started || !started->ok()) throw std::runtime_error("ssh-agent did not start");
  std::smatch m;
  if (!std::regex_search(started->out, m, std::regex("SSH_AGENT_PID=([0-9]+)"))) {
    throw std::runtime_error("ssh-agent printed no pid");
  }
  pid_ = static_cast<pid_t>(std::stol(m[1]));
  env_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", socket_.c_str());
}

SshAgent::~SshAgent() {
  env_.reset();
  // kill() takes 0 and -1 as whole sets of processes, so only a pid above 1 is signalled.
  if (pid_ > 1) ::kill(pid_, SIGTERM);
}

void SshAgent::add(const std::filesystem::path& key_file) const {
  platform::RunOptions options;
  // Named here so that the key reaches this agent whatever SSH_AUTH_SOCK the process has by now.
  options.env.push_back({"SSH_AUTH_SOCK", socket_.string()});
  auto added = platform::run_capture({"ssh-add", "-q", key_file.string()}, options);
  if (!added || !added->ok()) throw std::runtime_error("ssh-add failed: " + (added ? added->err : added.error()));
}

}  // namespace bq::test
