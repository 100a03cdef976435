#pragma once
// Scratch directories and environment for tests.
#include <filesystem>
#include <string>

namespace bq::test {

// Sets HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR to fresh directories of a per-process
// scratch tree. Called once by the test main.
void isolate_user_dirs();

// A fresh empty directory, removed when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Sets an environment variable for the object's lifetime (unsets it when value is null).
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

}  // namespace bq::test
