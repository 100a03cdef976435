#pragma once
// Which OpenSSH tools the program relies on are unavailable: asked once by the page at start.
#include <chrono>

#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

struct RequirementProbeOptions {
  bool probe_ssh = true;  // false when both terminals and transfers use the built-in client
  // A hung tool must not hold the window for ever; it was started, so it counts as present.
  std::chrono::milliseconds time_limit = std::chrono::seconds(10);
  std::chrono::milliseconds agent_connect_limit = std::chrono::seconds(3);
};

// Probes, in order, `ssh -V`, `ssh-add -l`, `ssh-keygen -?` (each missing only when it cannot be
// started; exit codes don't matter) and the agent (missing unless $SSH_AUTH_SOCK accepts a connection).
StartupRequirements check_startup_requirements(const RequirementProbeOptions& options);

}  // namespace bq::ssh_hosts
