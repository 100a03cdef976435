#include "ssh_hosts/startup_requirements.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

#include "platform/spawn.hpp"
#include "platform/unique_fd.hpp"

namespace bq::ssh_hosts {
namespace {

bool starts(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.time_limit = limit;
  return platform::run_capture(argv, options).has_value();
}

// The agent is there when its socket takes a connection within the limit.
bool agent_reachable(std::chrono::milliseconds limit) {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return false;
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

}  // namespace

// The page waits for this answer before it restores the last session: the probes run side by side,
// and the answer lists what is missing in the fixed order all the same.
StartupRequirements check_startup_requirements(const RequirementProbeOptions& options) {
  auto probe = [&](std::vector<std::string> argv) {
    return std::async(std::launch::async, [argv = std::move(argv), limit = options.time_limit]() mutable { return starts(std::move(argv), limit); });
  };
  std::optional<std::future<bool>> ssh;
  if (options.probe_ssh) ssh = probe({"ssh", "-V"});
  auto ssh_add = probe({"ssh-add", "-l"});
  auto ssh_keygen = probe({"ssh-keygen", "-?"});
  const bool agent = agent_reachable(options.agent_connect_limit);
  StartupRequirements result;
  if (ssh && !ssh->get()) result.missing.push_back({"ssh"});
  if (!ssh_add.get()) result.missing.push_back({"sshAdd"});
  if (!ssh_keygen.get()) result.missing.push_back({"sshKeygen"});
  if (!agent) result.missing.push_back({"sshAgent"});
  return result;
}

}  // namespace bq::ssh_hosts
