/*
 * Builds the command line for OpenSSH's client from a test server's key, port and user, then runs
 * it and captures the result.
 */
#include "support/openssh_beside.hpp"

#include <fstream>

namespace bq::test {

std::expected<platform::RunResult, std::string> run_openssh_beside(const PeerServer& server, const OpensshRun& run) {
  const auto known_hosts = server.dir() / "openssh_known_hosts";
  // The temporary stream closes at the end of this statement, so the file is complete before ssh
  // reads it.
  std::ofstream(known_hosts) << server.known_hosts_lines();
  std::vector<std::string> argv;
  // Python's pty.spawn copies its standard input to the terminal and the terminal to its output.
  if (run.local_tty) argv = {"/usr/bin/python3", "-c", "import pty, sys; pty.spawn(sys.argv[1:])", "ssh"};
  else argv = {"ssh", "-tt"};
  argv.insert(argv.end(), {"-F", "/dev/null", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
                                "-o", "IdentityAgent=none", "-o", "StrictHostKeyChecking=yes",
                           "-o", "UserKnownHostsFile=" + known_hosts.string()});
  // ssh keeps the first value it gets for an option, so these can add to the ones above but not
  // override them.
  for (const auto& option : run.options) argv.insert(argv.end(), {"-o", option});
  argv.insert(argv.end(), {"-i", server.client_key().string(), "-p", std::to_string(server.port()),
                           server.user() + "@127.0.0.1"});
  return platform::run_capture(argv, {.stdin_text = run.stdin_text, .time_limit = run.time_limit});
}

}  // namespace bq::test
