/*
 * Runs a real sshd on a loopback port with throwaway keys, and gives tests what a client needs to
 * reach it. The constructor chooses the accounts and makes the folders; start() then creates the
 * keys, writes the config, forks the daemon and waits until its log says it listens. That log is
 * also what wait_for_log() reads later. The client helpers build on the port, user and keys
 * settled by then. Root gets dedicated accounts and password login, while other users run the
 * daemon as themselves with keys only.
 */
#include "support/sshd_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
constexpr const char* kTestUser = "bqsshtest";
constexpr const char* kTestUserHome = "/var/lib/bqsshtest";
constexpr const char* kSecondUser = "bqsftponly";
constexpr const char* kSecondUserHome = "/var/lib/bqsftponly";
constexpr const char* kNologinUser = "bqnologin";
constexpr const char* kNologinUserHome = "/var/lib/bqnologin";
constexpr const char* kNologinShell = "/usr/sbin/nologin";

// A file that cannot be opened reads as empty text. Polling the log before sshd has created it
// relies on this.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// This process's environment without nss_wrapper: a test that wraps itself for OpenSSH's client
// (nss_wrapper_env) must not hand the wrapped passwd to sshd or to the user-making tools.
std::vector<std::string> unwrapped_environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // LD_PRELOAD is dropped whatever library it names.
    if (entry.starts_with("LD_PRELOAD=") || entry.starts_with("NSS_WRAPPER_")) continue;
    out.emplace_back(entry);
  }
  return out;
}

// The result points into `texts`, which must outlive it and stay unchanged. The closing null is
// what exec needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs a program to its end with `input` on its stdin; the exit status, or -1 when it could not run.
int run(const std::vector<std::string>& args, const std::string& input = {}) {
  int in[2];
  // Close-on-exec matters for the write end: if the program inherited a copy, its stdin would
  // never reach end of file. dup2 clears the flag on the copy that becomes stdin.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  auto env = unwrapped_environment();
  auto envp = pointers(env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // 127 means that exec failed; a program ended by a signal gives -1, like one that never ran.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must_run(const std::vector<std::string>& args, const std::string& input = {}) {
  // The message holds only the first and last arguments.
  if (run(args, input) != 0) throw std::runtime_error("sshd fixture: failed: " + args.front() + " " + args.back());
}

// The address keeps port 0, so the kernel picks a free port and getsockname tells which. The
// socket is closed before sshd binds, so another process can take the port in between; start()
// draws a new one for each attempt.
unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("sshd fixture: no free port");
  ::close(fd);
  return ntohs(addr.sin_port);
}

fs::path make_dir(const char* pattern, mode_t mode) {
  std::string tmpl = std::string("/tmp/") + pattern;
  // mkdtemp writes the final name over the X's in `tmpl` and creates the folder with mode 0700,
  // which the chmod then opens up as far as asked.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("sshd fixture: mkdtemp failed");
  ::chmod(tmpl.c_str(), mode);
  return tmpl;
}

void ensure_test_user(const char* user = kTestUser, const char* home = kTestUserHome, const char* shell = "/bin/sh") {
  must_run({std::string(BQ_SOURCE_DIR) + "/tests/support/ensure-sshd-test-user", user, home, Sshd::password(), shell});
}

void give_to(const fs::path& path, const std::string& user) {
  // An unknown user or a refused chown is passed over. Without root the folder already belongs to
  // the login user.
  if (const passwd* pw = ::getpwnam(user.c_str()); pw != nullptr) (void)!::chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

// Reads the parent of every process in /proc into a map, then collects all that lead back to
// `root`. The root itself is not in the result.
std::vector<pid_t> descendants_of(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(entry.path() / "stat");  // empty when the process is gone
    // The program name stands in parentheses and may hold spaces or ")" itself, so the last ")" is
    // the one to count from: in "812 (a) b) S 640" the state is S and the parent 640.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> out;
  std::set<pid_t> inside{root};
  // Repeats until a pass adds nothing, because a child can have a lower pid than its parent. With
  // root 100, 120 under 100 and 90 under 120, the first pass adds 120, the second 90, and the
  // third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent)
      if (inside.contains(ppid) && inside.insert(pid).second) {
        out.push_back(pid);
        grew = true;
      }
  }
  return out;
}

}  // namespace

std::string Sshd::password() { return "bq-Test-pass-7"; }

fs::path Sshd::user_home() const {
  const passwd* pw = ::getpwnam(user_.c_str());
  return pw != nullptr ? fs::path(pw->pw_dir) : fs::path();
}

// Mode 0711 lets the login user reach authorized_keys by its full path without being able to list
// the folder that holds the host keys.
Sshd::Sshd(SshdOptions options) : dir_(make_dir("bq-sshd-XXXXXX", 0711)), privileged_(::geteuid() == 0) {
  if (privileged_) {
    ensure_test_user();
    user_ = kTestUser;
    // An sshd started by root needs its privilege separation folder and exits when it is missing.
    fs::create_directories("/run/sshd");
    ::chmod("/run/sshd", 0755);
  } else {
    const passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr) throw std::runtime_error("sshd fixture: no passwd entry for the current user");
    user_ = pw->pw_name;
  }
  // The login user reads authorized_keys and works in work_dir, so both live outside the test's
  // private scratch tree.
  work_dir_ = make_dir("bq-sshd-work-XXXXXX", 0755);
  give_to(work_dir_, user_);
  if (!options.second_account_command.empty() && options.nologin_account)
    throw std::runtime_error("sshd fixture: one second account, either kind");
  // Without root no second account is made: second_user_ stays empty, and start() then leaves it
  // out of the config.
  if (privileged_ && (!options.second_account_command.empty() || options.nologin_account)) {
    if (options.nologin_account) ensure_test_user(kNologinUser, kNologinUserHome, kNologinShell);
    else ensure_test_user(kSecondUser, kSecondUserHome);
    second_user_ = options.nologin_account ? kNologinUser : kSecondUser;
    second_work_dir_ = make_dir("bq-sshd-work2-XXXXXX", 0755);
    give_to(second_work_dir_, second_user_);
  }
  // The destructor does not run for an object whose constructor throws, so the folders are removed
  // here before the error goes on.
  try {
    start(options);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    if (!second_work_dir_.empty()) fs::remove_all(second_work_dir_, ec);
    fs::remove_all(dir_, ec);
    throw;
  }
}

void Sshd::start(const SshdOptions& options) {
  std::vector<std::string> key_types = {"ed25519", "ecdsa"};
  if (options.rsa_host_key) key_types.push_back("rsa");
  for (const auto& type : key_types)
    must_run({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", (dir() / ("ssh_host_" + type + "_key")).string()});
  must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "bq-client", "-f", client_key().string()});
  if (!options.host_certificate_ca.empty()) {
    for (const auto& type : key_types) {
      must_run({"ssh-keygen", "-q", "-s", options.host_certificate_ca.string(), "-I", "bq-host", "-h", "-n", "127.0.0.1",
                (dir() / ("ssh_host_" + type + "_key.pub")).string()});
    }
  }
  const fs::path authorized = dir() / "authorized_keys";
  // A copy, so that authorize() can add keys without touching the client's own public key file.
  fs::copy_file(client_key().string() + ".pub", authorized);
  ::chmod(authorized.c_str(), 0644);

  std::string failures;
  // Each attempt takes a fresh port and writes the config anew, while the keys are kept. The logs
  // of failed attempts are gathered for the final error.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    std::ostringstream config;
    // The caller's lines come first because sshd keeps the first value it reads for most keywords,
    // so they override the defaults below. They must not open a Match block, which would take in
    // the rest.
    for (const auto& line : options.config_lines) config << line << "\n";
    config << "ListenAddress 127.0.0.1:" << port_ << "\n";
    for (const auto& type : key_types) config << "HostKey " << (dir() / ("ssh_host_" + type + "_key")).string() << "\n";
    if (!options.host_certificate_ca.empty()) {
      for (const auto& type : key_types)
        config << "HostCertificate " << (dir() / ("ssh_host_" + type + "_key-cert.pub")).string() << "\n";
    }
    // StrictModes is off because the key file lies below /tmp, which is writable by everyone and
    // would fail that check. Passwords and PAM need a daemon running as root.
    config << "PidFile none\n"
           << "AuthorizedKeysFile " << authorized.string() << "\n"
           << "StrictModes no\n"
           << "UsePAM " << (privileged_ ? "yes" : "no") << "\n"
           << "PasswordAuthentication " << (privileged_ ? "yes" : "no") << "\n"
           << "KbdInteractiveAuthentication " << (privileged_ ? "yes" : "no") << "\n"
           << "PubkeyAuthentication yes\n"
           << "AllowUsers " << user_ << (second_user_.empty() ? "" : " " + second_user_) << "\n"
           << "AllowTcpForwarding yes\nAllowAgentForwarding yes\nAllowStreamLocalForwarding yes\n"
           << "X11Forwarding no\nPrintMotd no\nPrintLastLog no\nUseDNS no\n"
           << "MaxStartups 100:30:200\nLogLevel VERBOSE\n"
           << "Subsystem sftp " << (options.sftp_subsystem.empty() ? kSftpServer : options.sftp_subsystem) << "\n";
    // A Match block holds every line after it: it comes last.
    if (!second_user_.empty() && !options.second_account_command.empty())
      config << "Match User " << second_user_ << "\n  ForceCommand " << options.second_account_command << "\n";
    const fs::path config_path = dir() / "sshd_config";
    std::ofstream(config_path, std::ios::trunc) << config.str();
    // sshd appends to the file given with -E, so without this a second attempt would report the
    // first one's lines again.
    fs::remove(log_path());

    auto env = unwrapped_environment();
    auto envp = pointers(env);
    // The child moves to its own process group, so a Ctrl-C meant for the test run does not hit
    // the daemon. With -D sshd stays in the foreground, which makes pid_ the listener itself.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string log = log_path().string(), cfg = config_path.string();
      const char* const argv[] = {kSshd, "-D", "-E", log.c_str(), "-f", cfg.c_str(), nullptr};
      ::execve(kSshd, const_cast<char* const*>(argv), envp.data());
      ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("sshd fixture: fork failed");
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log_text().find(listening) != std::string::npos) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid has already reaped the daemon, and its pid may be given to another process.
        // Clearing pid_ keeps kill() from signalling that one.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    failures += log_text();
    // After a timeout this ends the daemon that is still running; after an early exit pid_ is -1
    // and it does nothing.
    kill();
  }
  throw std::runtime_error("sshd fixture: sshd did not start:\n" + failures);
}

Sshd::~Sshd() {
  // Comes before the removals, since the daemon and its sessions use these folders.
  kill();
  std::error_code ec;
  fs::remove_all(work_dir_, ec);
  if (!second_work_dir_.empty()) fs::remove_all(second_work_dir_, ec);
  fs::remove_all(dir_, ec);
}

// The second round catches processes forked while the first was running. Clearing pid_ at the end
// makes a further call harmless.
void Sshd::kill() {
  if (pid_ <= 0) return;
  // Each connection runs in its own session, so the process group does not reach it: end the
  // listener's whole tree, found before the listener dies and its children are re-parented.
  for (int round = 0; round < 2; ++round)
    for (pid_t child : descendants_of(pid_)) ::kill(child, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The listener is not among its own descendants, so it lives on and accepts new connections.
void Sshd::kill_sessions() const {
  if (pid_ <= 0) return;
  for (pid_t child : descendants_of(pid_)) ::kill(child, SIGKILL);
}

std::string Sshd::log_text() const { return slurp(log_path()); }

// Counts matches in the whole log since sshd started, not just new ones: to wait for a second
// login, pass 2. The log is read before the clock is checked, so a zero timeout still looks once.
bool Sshd::wait_for_log(const std::string& needle, int count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = log_text();
    int found = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++found;
    if (found >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

void Sshd::authorize(const fs::path& public_key_file) const {
  std::string key = slurp(public_key_file);
  // Without a closing newline the next key added would run on in the same line. sshd reads the
  // file at each login, so no restart is needed.
  if (!key.empty() && key.back() != '\n') key += '\n';
  std::ofstream(dir() / "authorized_keys", std::ios::app) << key;
}

fs::path Sshd::host_key_pub(const std::string& algorithm) const {
  // Every name other than these two, such as "ecdsa-sha2-nistp256", leads to the ecdsa key. The
  // rsa file exists only when the options asked for that key.
  const std::string type = algorithm == "ssh-ed25519" ? "ed25519" : algorithm == "ssh-rsa" ? "rsa" : "ecdsa";
  return dir() / ("ssh_host_" + type + "_key.pub");
}

std::string Sshd::known_hosts_lines() const {
  std::string out;
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    const fs::path pub = dir() / (std::string("ssh_host_") + type + "_key.pub");
    if (!fs::exists(pub)) continue;
    std::string key = slurp(pub);
    while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
    out += "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
  }
  return out;
}

std::string Sshd::config_block(const std::string& alias, const std::string& user) const {
  std::ostringstream block;
  // IdentitiesOnly keeps the keys of a running agent out of the login, so only the fixture's key
  // is offered.
  block << "Host " << alias << "\n"
        << "  HostName 127.0.0.1\n"
        << "  Port " << port_ << "\n"
        << "  User " << (user.empty() ? user_ : user) << "\n"
        << "  IdentityFile " << client_key().string() << "\n"
        << "  IdentitiesOnly yes\n";
  return block.str();
}

void Sshd::write_client_home(const fs::path& home, const std::string& alias, const std::string& user) const {
  const fs::path ssh = home / ".ssh";
  fs::create_directories(ssh);
  ::chmod(ssh.c_str(), 0700);
  // Appended, so several servers or aliases can share one home. An id_ed25519 already there is
  // kept, and each block names its own server's key anyway.
  std::ofstream(ssh / "config", std::ios::app) << config_block(alias, user);
  std::ofstream(ssh / "known_hosts", std::ios::app) << known_hosts_lines();
  ::chmod((ssh / "config").c_str(), 0600);
  ::chmod((ssh / "known_hosts").c_str(), 0600);
  if (!fs::exists(ssh / "id_ed25519")) {
    fs::copy_file(client_key(), ssh / "id_ed25519");
    fs::copy_file(client_key().string() + ".pub", ssh / "id_ed25519.pub");
    ::chmod((ssh / "id_ed25519").c_str(), 0600);
  }
}

// Writes a passwd and a group file next to `home` and returns the variables that make a child
// process read them, so that ssh takes `home` as the user's home folder.
std::map<std::string, std::string> nss_wrapper_env(const fs::path& home) {
  const fs::path passwd_file = home.parent_path() / "nss-passwd";
  const fs::path group = home.parent_path() / "nss-group";
  const passwd* pw = ::getpwuid(::getuid());
  const std::string name = pw != nullptr ? pw->pw_name : "tester";
  std::ofstream(passwd_file, std::ios::trunc) << name << ":x:" << ::getuid() << ":" << ::getgid() << ":Tester:"
                                         << home.string() << ":/bin/sh\n";
  std::ofstream(group, std::ios::trunc) << name << ":x:" << ::getgid() << ":\n";
  return {{"LD_PRELOAD", "libnss_wrapper.so"},
          {"NSS_WRAPPER_PASSWD", passwd_file.string()},
          {"NSS_WRAPPER_GROUP", group.string()}};
}

std::string ssh_keygen_fingerprint(const std::filesystem::path& public_key) {
  std::string out;
  if (FILE* p = ::popen(("ssh-keygen -lf '" + public_key.string() + "' 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
  }
  const auto start = out.find("SHA256:");
  // Cuts the hash out of a line such as "256 SHA256:abc bq-client (ED25519)", giving "SHA256:abc".
  // When ssh-keygen printed none, "(none)" is returned.
  return start == std::string::npos ? std::string("(none)") : out.substr(start, out.find(' ', start) - start);
}

}  // namespace bq::test
