/*
 * Gives tests private directories and reversible environment changes. isolate_user_dirs() changes
 * the process environment for good, while TempDir and ScopedEnv undo their work in their
 * destructors.
 */
#include "support/test_env.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bq::test {

void isolate_user_dirs() {
  char tmpl[] = "/tmp/bq-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path root(tmpl);
  for (const char* sub : {"home", "config", "runtime", "tmp"}) {
    std::filesystem::create_directories(root / sub);
    ::chmod((root / sub).c_str(), 0700);
  }
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
}

TempDir::TempDir() {
  // temp_directory_path() follows TMPDIR, so after isolate_user_dirs() these directories land
  // inside the scratch tree.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bq-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // Kept apart from the value so that a variable that was set but empty is restored as empty, not
  // unset.
  had_old_ = old != nullptr;
  if (had_old_) old_ = old;
  if (value != nullptr) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_old_) ::setenv(name_.c_str(), old_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace bq::test
