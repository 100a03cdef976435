/*
 * Runs a server program for a test as a child process and follows it from outside through /proc
 * and its log file. start_listening picks a port, forks the program through ServerProcess and
 * polls listens_on until that very process holds the listening socket. Signals go to the
 * descendants found in /proc as well as to the process group, since sessions may have left the
 * group. The port changes with each start attempt, so whatever is built from it, such as
 * known_hosts_lines, has to be asked for after the start.
 */
#include "support/peer_server.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/spawn.hpp"
#include "support/loopback.hpp"
#include "support/process_probe.hpp"
#include "support/test_files.hpp"

namespace bq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An inherited entry is dropped when `extra` names it too, so no name appears twice: with PATH in
// `extra`, only that PATH reaches the server. The filter covers inherited entries alone; an
// LD_PRELOAD given in `extra` is still passed on.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    if (name == "LD_PRELOAD" || name.starts_with("NSS_WRAPPER_") || extra.contains(name)) continue;
    out.push_back(entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The socket inodes of a process's open descriptors.
std::vector<std::string> socket_inodes(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  // With `ec`, a directory that cannot be opened, as when the process is gone, gives an empty
  // range instead of an exception.
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const auto target = fs::read_symlink(fd.path(), ec).string();
    // "socket:[12345]" has 14 characters: skipping the 8 of the prefix and taking 14 - 9 = 5
    // leaves "12345".
    if (target.starts_with("socket:[")) out.push_back(target.substr(8, target.size() - 9));
  }
  return out;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const fs::path& log,
                             const std::map<std::string, std::string>& env) {
  // Everything that allocates happens before the fork, because the child of a threaded process may
  // make only async-signal-safe calls until execve. The pointer arrays borrow from `envs` and
  // `argv`, which must stay unchanged until then.
  auto envs = environment_with(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // O_CLOEXEC closes this descriptor at the exec, while the copies dup2 makes on 1 and 2 do not
  // inherit the flag and stay open.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("server process: cannot open its log " + log.string());
  pid_ = ::fork();
  // The child leads a new group whose id equals its pid, which is what lets kill(-pid_) reach it.
  // execve searches no PATH, so argv[0] must be a path; if the exec fails, the parent sees no
  // exception, only a process that ended with 127.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  if (pid_ < 0) throw std::runtime_error("server process: fork failed");
}

// WNOHANG makes waitpid return 0 while the program runs. After the reap the number may be given to
// another process, so pid_ is cleared and a later kill() does nothing. An object that never
// started a program also counts as exited.
bool ServerProcess::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}

// The guard matters beyond saving work: as a target for ::kill, -1 means every process the user
// may signal. The second round catches children forked during the first. Repeated calls are
// harmless, which the destructor and the move assignment rely on.
void ServerProcess::kill() {
  if (pid_ <= 0) return;
  // Sessions may leave the process group (a shell's setsid): their tree is found before the server
  // dies and its children are re-parented.
  for (int round = 0; round < 2; ++round)
    for (pid_t child : descendant_pids(pid_)) ::kill(child, SIGKILL);
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void PeerServer::stop_answering() { signal_sessions(SIGSTOP); }

void PeerServer::resume_answering() { signal_sessions(SIGCONT); }

void PeerServer::signal_sessions(int signal) {
  if (pid() <= 0) return;
  // The sessions first (a shell's setsid took them out of the group), then the group.
  for (pid_t child : descendant_pids(pid())) ::kill(child, signal);
  ::kill(-pid(), signal);
}

bool listens_on(pid_t pid, unsigned short port) {
  const auto inodes = socket_inodes(pid);
  std::istringstream table(read_file("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the header
  char local[64];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local_address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local_address != local || state != "0A") continue;  // 0A: LISTEN
    for (const auto& own : inodes)
      if (own == inode) return true;
  }
  return false;
}

PeerServer::PeerServer() {
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr) throw std::runtime_error("peer server: no passwd entry for the current user");
  // getpwuid returns storage that a later call may overwrite, so the name is copied at once.
  user_ = pw->pw_name;
  generate_key(client_key(), "ed25519");
  fs::copy_file(client_key().string() + ".pub", authorized_keys());
  ::chmod(authorized_keys().c_str(), 0600);
}

std::string PeerServer::log_text() const { return read_file(log_path()); }

void PeerServer::start_listening(const std::function<std::vector<std::string>(unsigned short port)>& argv,
                                 const std::map<std::string, std::string>& env, const std::string& what) {
  std::string failures;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_loopback_port();
    // ServerProcess appends, so without this the log would mix in lines of an earlier attempt, and
    // log_count would count them.
    fs::remove(log_path());
    process_ = ServerProcess(argv(port_), log_path(), env);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !process_.exited()) {
      // exited() has just returned false in the loop condition, so pid() is still a live or
      // unreaped child here.
      if (listens_on(process_.pid(), port_)) return;
      std::this_thread::sleep_for(10ms);
    }
    // Kept now because the next attempt deletes the log.
    failures += log_text();
    process_.kill();  // the port was taken meanwhile, or the server failed: another port
  }
  throw std::runtime_error(what + " did not start:\n" + failures);
}

int PeerServer::log_count(const std::string& needle) const {
  const std::string text = log_text();
  int found = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++found;
  return found;
}

// Counts over the whole log, including what was there before the call: to wait for one more
// occurrence, pass the current log_count plus one. The log is checked at least once, even with a
// zero timeout.
bool PeerServer::wait_for_log(const std::string& needle, int count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (log_count(needle) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void PeerServer::authorize(const fs::path& public_key_file) const {
  std::string key = read_file(public_key_file);
  // Without the closing newline, the next key appended would end up on the same line as this one.
  if (!key.empty() && key.back() != '\n') key += '\n';
  std::ofstream(authorized_keys(), std::ios::app) << key;
}

std::string PeerServer::known_hosts_lines() const {
  std::string out;
  for (const auto& pub : host_key_pubs_) {
    std::string key = read_file(pub);
    while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
    out += "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
  }
  return out;
}

void run_or_throw(const std::vector<std::string>& argv) {
  auto done = platform::run_capture(argv);
  if (!done || !done->ok())
    throw std::runtime_error("failed: " + argv.front() + (done ? ": " + done->err : ": " + done.error()));
}

void generate_key(const fs::path& path, const std::string& type, int bits) {
  std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", path.string()};
  // Position 4 is just after the type, so an rsa key of 3072 bits gives "-t rsa -b 3072 -N ...".
  if (bits > 0) argv.insert(argv.begin() + 4, {"-b", std::to_string(bits)});
  run_or_throw(argv);
}

}  // namespace bq::test
