#pragma once
// An SSH server that follows a script, for logins a real sshd will not stage: a keyboard-interactive
// round of any size, a server that goes quiet once the keys are exchanged, or one that lets the user
// in and never answers a global request. Written with libssh's
// server side; it listens on 127.0.0.1 and a free port and serves one connection at a time on its
// own thread until destroyed.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "platform/unique_fd.hpp"

struct ssh_session_struct;  // libssh's session

namespace bq::test {

struct ScriptedSshOptions {
  int questions = 1;                // questions of the one keyboard-interactive round
  std::size_t question_bytes = 16;  // the length of each question's text
  bool silent_after_keys = false;   // never answer a login request
  // Any keyboard-interactive answer logs in; then one session channel is served, whose shell echoes
  // what it is sent.
  bool let_in = false;
  bool ignore_global_requests = false;  // never answer one (tcpip-forward, keep-alives)
};

class ScriptedSshServer {
public:
  explicit ScriptedSshServer(ScriptedSshOptions options);
  ~ScriptedSshServer();
  ScriptedSshServer(const ScriptedSshServer&) = delete;
  ScriptedSshServer& operator=(const ScriptedSshServer&) = delete;

  unsigned short port() const { return port_; }
  // "[127.0.0.1]:PORT ssh-ed25519 AAAA…", for the client's known_hosts.
  const std::string& known_hosts_line() const { return known_hosts_line_; }
  // Connections whose keys were exchanged so far.
  int logins_begun() const { return logins_begun_.load(); }

private:
  void serve(std::stop_token stop) noexcept;
  void serve_one(int fd, std::stop_token stop);
  void serve_shell(ssh_session_struct* session, std::stop_token stop);

  ScriptedSshOptions options_;
  platform::UniqueFd listener_;
  unsigned short port_ = 0;
  std::string private_key_;  // the host key, as OpenSSH's private key text
  std::string known_hosts_line_;
  std::atomic<int> logins_begun_{0};
  std::jthread thread_;  // keep last
};

}  // namespace bq::test
