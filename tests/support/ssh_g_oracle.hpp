#pragma once
// OpenSSH's own reading of a config tree, through `ssh -G` (which prints the resolved options and
// never connects). Used as the reference for the built-in resolver.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bq::test {

// What one `ssh -G` run printed: each option's lines in order, by lowercase keyword.
struct SshGOutput {
  int exit_code = -1;
  std::string errors;  // standard error
  std::map<std::string, std::vector<std::string>> options;

  bool ok() const { return exit_code == 0; }
  // The one value of a keyword, or "" when it was not printed.
  std::string value(const std::string& keyword) const;
  std::vector<std::string> values(const std::string& keyword) const;
};

// One host of OpenSSH's route: the name it was asked for and what it resolved to.
struct SshGHop {
  std::string alias;
  SshGOutput output;
};

// Runs `ssh -G -F <config>` for a scratch home. ssh takes "~" and %d of IdentityFile and
// UserKnownHostsFile, and the default user, from the passwd entry, but "~" of Include from HOME, so
// both point at `home`: HOME in ssh's environment, the passwd entry through nss_wrapper.
class SshGOracle {
public:
  SshGOracle(std::filesystem::path home, std::string user, std::filesystem::path config);

  SshGOutput run(const std::vector<std::string>& args) const;
  // Each alias's resolved options (run for every alias; a failed run fails the test).
  std::map<std::string, std::map<std::string, std::vector<std::string>>> options_of(
      const std::vector<std::string>& aliases) const;
  // ssh itself with the same config and environment (no -G): it runs the host's ProxyCommand and
  // the rest; what it printed is in `errors`.
  SshGOutput connect(const std::vector<std::string>& args) const;
  // Host names ssh looks up come from this hosts(5) file (through nss_wrapper) instead of the system's.
  void use_hosts_file(std::filesystem::path hosts) { hosts_ = std::move(hosts); }

  // The route OpenSSH takes to `alias`: the jump hosts in connection order, then the target. For a
  // ProxyJump list a,b, ssh reaches b as `ssh -J a b` (with -l/-p from the entry), so each hop is
  // resolved the way the ssh started for it would resolve it. Empty when a run fails or loops.
  std::vector<SshGHop> route(const std::string& alias) const;

private:
  SshGOutput spawn(std::vector<std::string> argv) const;
  std::vector<SshGHop> route_to(const std::string& alias, const std::vector<std::string>& args, int depth) const;

  std::filesystem::path home_;
  std::string user_;
  std::filesystem::path config_;
  std::filesystem::path passwd_;
  std::filesystem::path group_;
  std::filesystem::path hosts_;
};

// One ProxyJump entry as `ssh -G` prints it: [user@]host[:port], the host bracketed when numeric.
struct SshGJump {
  std::string user;
  std::string host;
  std::string port;
};
SshGJump parse_ssh_g_jump(std::string_view entry);

}  // namespace bq::test
