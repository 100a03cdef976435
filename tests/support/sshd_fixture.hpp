#pragma once
// A real OpenSSH server for tests: sshd on 127.0.0.1 and a free high port, with its own host keys,
// config, authorized keys and log in a scratch directory, ended (and reaped) when the object dies.
//
// Run as root (as here and in CI), it is a root sshd with PAM: logins go to a test user with a plain
// shell (/bin/sh, so a session starts fast), which has a known password, so password and
// keyboard-interactive logins work, and PTY sessions work. Run as anyone else, sshd runs as that user
// without PAM: only public-key logins of that same user, and no PTYs; `privileged()` says which, and
// tests that need the root server skip with `BQ_SKIP_UNLESS_PRIVILEGED(sshd)`.
//
//   bq::test::Sshd sshd;                                   // options: extra sshd_config lines, ...
//   sshd.write_client_home(home, "web");                   // ~/.ssh/config "Host web", key, known_hosts
//   ... connect to 127.0.0.1:sshd.port() as sshd.user() with sshd.client_key() ...
//   sshd.log_text();                                       // what sshd logged (LogLevel as configured)
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bq::test {

struct SshdOptions {
  // sshd_config lines placed before the fixture's own, so they win (sshd takes a keyword's first
  // value): "MaxSessions 1", "PermitOpen none", "AuthenticationMethods publickey,password", ...
  std::vector<std::string> config_lines;
  // Besides the ed25519 and ECDSA host keys, an RSA one (slower to make).
  bool rsa_host_key = false;
  // The program of the "sftp" subsystem; empty for OpenSSH's sftp-server.
  std::string sftp_subsystem;
  // A second account (root sshd only) whose every session runs this command, as hosting and backup
  // accounts are given: "internal-sftp", "/usr/lib/openssh/sftp-server". Empty for none.
  std::string second_account_command;
  // Instead, a second account (root sshd only) whose login shell is /usr/sbin/nologin, as disabled
  // and service accounts have: it logs in, and every command it is given prints "This account is
  // currently not available." on standard output and exits 1.
  bool nologin_account = false;
  // A certificate authority's private key file: every host key is then also served as a host
  // certificate that it signed for the principal 127.0.0.1.
  std::filesystem::path host_certificate_ca;
};

class Sshd {
public:
  // Starts sshd and waits until it listens; throws std::runtime_error (with sshd's log) on failure.
  explicit Sshd(SshdOptions options = {});
  ~Sshd();
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  // True for the root sshd with PAM, the test user, passwords and PTYs.
  bool privileged() const { return privileged_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The login name: the test user (root sshd) or the current user.
  const std::string& user() const { return user_; }
  // The login user's password (root sshd only; empty otherwise).
  static std::string password();
  // The login user's home directory on the server.
  std::filesystem::path user_home() const;
  // A fresh directory owned by the login user, removed with the server: put remote test files here.
  const std::filesystem::path& work_dir() const { return work_dir_; }
  // The second account's name (either kind) and its own fresh work directory (empty without one).
  const std::string& second_user() const { return second_user_; }
  const std::filesystem::path& second_work_dir() const { return second_work_dir_; }

  // The scratch directory with sshd_config, host keys, authorized_keys and the log.
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path log_path() const { return dir() / "sshd.log"; }
  std::string log_text() const;
  // Waits until sshd's log holds `needle` `count` times (or more); false on timeout.
  bool wait_for_log(const std::string& needle, int count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // An unencrypted ed25519 key pair that the login user's authorized_keys accepts.
  std::filesystem::path client_key() const { return dir() / "client_ed25519"; }
  // Adds a public key (the text of a .pub file, or its path) to authorized_keys.
  void authorize(const std::filesystem::path& public_key_file) const;

  // Host public keys by algorithm name ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa").
  std::filesystem::path host_key_pub(const std::string& algorithm = "ssh-ed25519") const;
  // known_hosts lines "[127.0.0.1]:PORT <key>" for every host key.
  std::string known_hosts_lines() const;

  // A `Host <alias>` block reaching this server as `user` (the login user when empty) with client_key().
  std::string config_block(const std::string& alias, const std::string& user = {}) const;
  // Writes <home>/.ssh (0700) with config (the block), known_hosts (this server's keys) and
  // id_ed25519 (a copy of the client key); appends when the files exist.
  void write_client_home(const std::filesystem::path& home, const std::string& alias, const std::string& user = {}) const;

  // Kills sshd (SIGKILL to its process group: the listener and every session) and reaps it.
  void kill();
  // Kills every connection's processes (SIGKILL) and leaves the listener: new connections still work.
  void kill_sessions() const;

private:
  void start(const SshdOptions& options);

  std::filesystem::path dir_;
  std::filesystem::path work_dir_;
  std::string second_user_;
  std::filesystem::path second_work_dir_;
  bool privileged_ = false;
  std::string user_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

// The environment that makes OpenSSH's own programs (ssh, scp, sftp), which take "~" from the
// passwd entry and not from HOME, use `home` as the current user's home: nss_wrapper with a passwd
// and group file written beside `home`. Merge it into a served app's or child's environment.
std::map<std::string, std::string> nss_wrapper_env(const std::filesystem::path& home);

// "SHA256:…" of a public key file, as `ssh-keygen -lf` prints it ("(none)" when it cannot).
std::string ssh_keygen_fingerprint(const std::filesystem::path& public_key);

}  // namespace bq::test

// Skips the current test, printing why, when the server is not the root one.
#define BQ_SKIP_UNLESS_PRIVILEGED(sshd)                                                           \
  do {                                                                                            \
    if (!(sshd).privileged())                                                                     \
      GTEST_SKIP() << "needs the root sshd (PTYs, PAM logins): run the tests as root";           \
  } while (0)
