#include "support/served_app.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bq::test {

ServedApp::ServedApp(ServedAppOptions options) {
  for (const char* sub : {"home", "config", "runtime", "tmp"}) {
    std::filesystem::create_directories(root_.path() / sub);
    ::chmod((root_.path() / sub).c_str(), 0700);
  }
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["HOME"] = home();
  env["XDG_CONFIG_HOME"] = config_dir();
  env["XDG_RUNTIME_DIR"] = runtime_dir();
  env["TMPDIR"] = tmp_dir();
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  for (auto& [k, v] : options.env) env[k] = v;

  std::vector<std::string> argv_s = {options.exe.string(), "--serve"};
  argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_s;
  for (auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  for (auto& s : env_s) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto err_path = root_.path() / "stderr.txt";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    if (options.address_space_bytes != 0) {
      const rlimit limit{options.address_space_bytes, options.address_space_bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first stdout line names the port and token.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const auto n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  static const std::regex kLine(R"(^Brisquel is serving on http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)");
  std::smatch m;
  if (!std::regex_search(line, m, kLine)) {
    throw std::runtime_error("brisquel --serve did not announce itself: " + line + " / " + stderr_text());
  }
  port_ = static_cast<unsigned short>(std::stoi(m[1]));
  token_ = m[2];
}

ServedApp::~ServedApp() {
  if (exit_code_ != -2 || pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(std::chrono::seconds(5)) == -1) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(5));
  }
}

std::string ServedApp::stderr_text() const {
  std::ifstream in(root_.path() / "stderr.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int ServedApp::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_ != -2) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace bq::test
