#pragma once
// What an account gives the OpenSSH routes beyond SFTP, learnt once per pane and host and kept until
// the pane closes or names another host. Hosting, NAS and backup accounts often run only the SFTP
// server (`ForceCommand internal-sftp`, `ForceCommand …/sftp-server`) or no command at all, and
// `ssh HOST COMMAND` may then still exit 0 having done nothing; and a server may show SFTP another
// file system than its shell's. The routes that run shell commands ask here first and refuse rather
// than report work that never happened, or act on a file other than the one the pane shows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/command_table.hpp"
#include "platform/spawn.hpp"
#include "transfer/route_choice.hpp"

namespace bq::transfer {

enum class ShellAccess {
  Commands,  // the marker came back: shell commands run
  SftpOnly,  // the account runs an SFTP server, or the server runs no command
  Unknown,   // the probe could not tell (no login, no answer): the command's own failure says why
};

struct ShellProbe {
  ShellAccess access = ShellAccess::Unknown;
  std::string start_dir;  // `pwd -P` where the shell starts; empty when it printed none
  bool timed_out = false;  // the host said nothing within the probe's time: the command would wait too
};

// The probe waits as long as one attempt of a listing.
inline constexpr std::chrono::seconds kShellProbeLimit{10};
// What a command on a host that never answers ends with.
inline constexpr std::string_view kHostSilent =
    "SSH command timed out after 10 seconds - possible password/passphrase prompt waiting";

// The probe's script (run by `sh -c` on the host), what it is given on standard input, and how its
// outcome reads. The marker must come back for commands to run. The input is an SFTP client's first
// packet (INIT, version 3), which a shell never reads and an SFTP server run as the account's
// command answers with its VERSION packet. That answer, a command that ended with 0 having written
// nothing (an SFTP server that read to the end of its input first), internal-sftp's "sftp
// connections only", or `ssh` saying the server refused command execution, is an account without a
// shell. Anything else (a shell whose startup file failed once, a command the server's limits
// ended, no login, no answer) tells nothing, and is asked again.
std::string shell_probe_script();
std::string shell_probe_input();
ShellProbe read_shell_probe(const platform::RunResult& result);

class RemoteShellFacts {
public:
  using Prober = std::function<ShellProbe()>;
  using SftpStart = std::function<std::expected<std::string, std::string>()>;

  // The pane's answer for `host`, probing when there is none yet; an Unknown answer is not kept.
  ShellProbe shell(std::uint32_t pane_id, const std::string& host, const Prober& probe);
  // Whether the SFTP start directory (`sftp_start`, its REALPATH of ".") is the shell's; asked once.
  // True when either side gave no directory: nothing to compare is no reason to refuse.
  std::expected<bool, std::string> sftp_agrees(std::uint32_t pane_id, const std::string& host, const ShellProbe& shell,
                                               const SftpStart& sftp_start);
  void forget(std::uint32_t pane_id);

private:
  struct Entry {
    std::string host;
    ShellProbe probe;
    std::optional<bool> agrees;
  };
  std::mutex mutex_;  // guards entries_; never held across a probe
  std::unordered_map<std::uint32_t, Entry> entries_;
};

// Runs the probe's script (a `sh` script) on the route's host within kShellProbeLimit, with `input`
// on its standard input; fails only when `ssh` cannot be started. The file panes pass theirs, whose
// connection their next steps share.
using ProbeRunner =
    std::function<std::expected<platform::RunResult, std::string>(const std::string& script, const std::string& input)>;

// The probe over a fresh `ssh` to `host` (what the probes use without a runner of their own), ended
// early once `stop` reads true.
ProbeRunner ssh_probe_runner(std::string host, const std::atomic<bool>* stop);

// Refuses an account that runs no shell commands with the sentence that says so and what to use
// instead, and a host that never answered with kHostSilent; passes when it runs them or the probe
// could not tell. Without the application's state
// (`c` null, or no pane id) it probes every time.
[[nodiscard]] std::expected<void, std::string> require_remote_shell(lib::CallContext* c, const Route& route,
                                                                    const ProbeRunner& run = {});
// The same, and for a pane whose listing comes from its SFTP connection (the external SFTP backend),
// refuses when the server's SFTP paths are not its shell's.
[[nodiscard]] std::expected<void, std::string> require_shell_on_sftp_paths(lib::CallContext* c, const Route& route,
                                                                           const ProbeRunner& run = {});

}  // namespace bq::transfer
