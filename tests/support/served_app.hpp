#pragma once
// A real `brisquel --serve` child with its own scratch HOME and XDG directories, for tests that go
// through the bridge. Ended with SIGTERM (then SIGKILL) when the object dies.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_env.hpp"

namespace bq::test {

struct ServedAppOptions {
  std::vector<std::string> args;               // besides --serve
  std::map<std::string, std::string> env;      // added to or replacing the scratch environment
  std::filesystem::path exe = BQ_BRISQUEL_EXE;
  std::size_t address_space_bytes = 0;         // the child's RLIMIT_AS when not 0
};

class ServedApp {
public:
  explicit ServedApp(ServedAppOptions options = {});
  ~ServedApp();
  ServedApp(const ServedApp&) = delete;
  ServedApp& operator=(const ServedApp&) = delete;

  unsigned short port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  // The scratch directories the child sees as HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR.
  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path config_dir() const { return root_.path() / "config"; }
  std::filesystem::path runtime_dir() const { return root_.path() / "runtime"; }
  std::filesystem::path tmp_dir() const { return root_.path() / "tmp"; }
  // Everything the child wrote on standard error so far.
  std::string stderr_text() const;
  // Waits for the child to end; the exit code, or -1 on timeout, 128+signal when killed.
  int wait_exit(std::chrono::milliseconds timeout);

private:
  TempDir root_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string token_;
  int exit_code_ = -2;
};

}  // namespace bq::test
