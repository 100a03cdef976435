#pragma once
// A scratch home with an empty ~/.ssh; HOME and USER point at it for the object's lifetime.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/test_env.hpp"

namespace bq::test {

// A whole file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The permission bits of a file (links followed); 0 when it is missing.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class ScratchSshHome {
public:
  ScratchSshHome() { std::filesystem::create_directories(ssh_); }

  // Writes a file below ~/.ssh, creating its directories.
  std::filesystem::path write(const std::filesystem::path& relative_to_ssh, std::string_view text) const {
    const auto path = ssh_ / relative_to_ssh;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& ssh() const { return ssh_; }

private:
  TempDir dir_;
  std::filesystem::path home_ = dir_.path() / "home";
  std::filesystem::path ssh_ = home_ / ".ssh";
  ScopedEnv home_env_{"HOME", home_.c_str()};
  ScopedEnv user_env_{"USER", "ann"};
};

}  // namespace bq::test
