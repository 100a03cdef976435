#pragma once
// Process-wide defaults of the built-in SSH client that the settings feed: whether the program's own
// agent is used, and the two key-file lists of that agent. Written at start-up and on every settings
// save; read when a built-in connection starts.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace bq::connection_backend {

class BuiltinSshShared {
public:
  // Created on first use; lives for the whole process.
  static BuiltinSshShared& instance();

  void set_builtin_agent(bool on) { builtin_agent_.store(on); }
  bool builtin_agent() const { return builtin_agent_.load(); }

  std::vector<std::filesystem::path> enabled_identity_files() const;
  std::vector<std::filesystem::path> auto_identity_files() const;

private:
  friend void set_builtin_agent_enabled_identity_files(const std::vector<std::string>& files);
  friend void set_builtin_agent_auto_identity_files(const std::vector<std::string>& files);

  std::atomic<bool> builtin_agent_{false};
  mutable std::mutex enabled_mutex_;
  std::vector<std::filesystem::path> enabled_;
  mutable std::mutex auto_mutex_;
  std::vector<std::filesystem::path> auto_;
};

// Replace the stored lists with copies of `files`, each text taken as a path.
void set_builtin_agent_enabled_identity_files(const std::vector<std::string>& files);
void set_builtin_agent_auto_identity_files(const std::vector<std::string>& files);

}  // namespace bq::connection_backend
