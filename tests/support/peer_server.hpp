#pragma once
// What the test servers of other SSH implementations (Dropbear, asyncssh) share: a scratch directory
// with host keys, a client key and authorized_keys, a server process in a process group of its own
// with its output in a log, a port on 127.0.0.1, and known_hosts lines for its host keys. The process
// and every one it started are killed (and the server reaped) when the object dies.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_env.hpp"

namespace bq::test {

// A server program run by a test: in a process group of its own, stdin from /dev/null, stdout and
// stderr appended to `log`, this process's environment (without nss_wrapper) plus `env`.
class ServerProcess {
public:
  ServerProcess() = default;
  ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log,
                const std::map<std::string, std::string>& env = {});  // throws when it cannot start
  ~ServerProcess() { kill(); }
  ServerProcess(ServerProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ServerProcess& operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
      kill();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }

  pid_t pid() const { return pid_; }
  // True once the program has ended (it is reaped then).
  bool exited();
  // SIGKILL to the program and everything below it, then the reap.
  void kill();

private:
  pid_t pid_ = -1;
};

// Whether process `pid` holds a TCP socket listening on 127.0.0.1:`port` (read from /proc).
bool listens_on(pid_t pid, unsigned short port);

class PeerServer {
public:
  virtual ~PeerServer() = default;
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  // The login name: the current user.
  const std::string& user() const { return user_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  std::filesystem::path log_path() const { return dir() / "server.log"; }
  std::string log_text() const;
  // Waits until the log holds `needle` `count` times (or more); false on timeout.
  bool wait_for_log(const std::string& needle, int count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How often `needle` occurs in the log now.
  int log_count(const std::string& needle) const;

  // An unencrypted ed25519 key pair that authorized_keys accepts.
  std::filesystem::path client_key() const { return dir() / "client_ed25519"; }
  // Adds a public key (the path of a .pub file) to authorized_keys.
  void authorize(const std::filesystem::path& public_key_file) const;
  // known_hosts lines "[127.0.0.1]:PORT <key>", one per host key.
  std::string known_hosts_lines() const;
  // The host public key files, one per host key, in the order given.
  const std::vector<std::filesystem::path>& host_key_pubs() const { return host_key_pubs_; }

  void kill() { process_.kill(); }
  // The server and every session it started stop where they are (SIGSTOP): connections stay open,
  // nothing more is answered, until resume_answering (SIGCONT) or the server's end (SIGKILL ends a
  // stopped process too).
  void stop_answering();
  void resume_answering();

protected:
  PeerServer();
  void signal_sessions(int signal);
  std::filesystem::path authorized_keys() const { return dir() / "authorized_keys"; }
  // Starts the server (`argv` for a port) on a free port of 127.0.0.1 and waits until it listens
  // there; another port when it was taken meanwhile. Throws naming `what`, with the logs, when it
  // never listens.
  void start_listening(const std::function<std::vector<std::string>(unsigned short port)>& argv,
                       const std::map<std::string, std::string>& env, const std::string& what);

  TempDir dir_;
  std::string user_;
  unsigned short port_ = 0;
  ServerProcess process_;
  std::vector<std::filesystem::path> host_key_pubs_;
};

// Runs a program to its end (output discarded); throws std::runtime_error naming it when it fails.
void run_or_throw(const std::vector<std::string>& argv);

// ssh-keygen of an unencrypted key ("ed25519", "ecdsa", "rsa"; `bits` 0 for the default size).
void generate_key(const std::filesystem::path& path, const std::string& type, int bits = 0);

}  // namespace bq::test
