#pragma once
// A real ssh-agent on a socket in a scratch directory, killed when the object dies; SSH_AUTH_SOCK
// points at it meanwhile.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/test_env.hpp"

namespace bq::test {

class SshAgent {
public:
  SshAgent();  // throws std::runtime_error when the agent does not start
  ~SshAgent();
  SshAgent(const SshAgent&) = delete;
  SshAgent& operator=(const SshAgent&) = delete;

  const std::filesystem::path& socket() const { return socket_; }
  // ssh-add of one key file (unencrypted); throws on failure.
  void add(const std::filesystem::path& key_file) const;

private:
  TempDir dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace bq::test
