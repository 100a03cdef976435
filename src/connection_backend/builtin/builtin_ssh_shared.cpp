/*
 * Keeps the process's two agent key-file lists, each under its own mutex; a setter replaces a
 * whole list and a getter returns a copy, so no caller holds a reference into them.
 */
#include "connection_backend/builtin/builtin_ssh_shared.hpp"

namespace bq::connection_backend {
namespace {

std::vector<std::filesystem::path> as_paths(const std::vector<std::string>& files) {
  return {files.begin(), files.end()};
}

}  // namespace

BuiltinSshShared& BuiltinSshShared::instance() {
  // Initialized once, even when several threads make the first call together.
  static BuiltinSshShared shared;
  return shared;
}

std::vector<std::filesystem::path> BuiltinSshShared::enabled_identity_files() const {
  std::lock_guard lock(enabled_mutex_);
  return enabled_;
}

std::vector<std::filesystem::path> BuiltinSshShared::auto_identity_files() const {
  std::lock_guard lock(auto_mutex_);
  return auto_;
}

void set_builtin_agent_enabled_identity_files(const std::vector<std::string>& files) {
  auto& shared = BuiltinSshShared::instance();
  auto paths = as_paths(files);
  // Locked only after the paths are built, so readers wait just for the move.
  std::lock_guard lock(shared.enabled_mutex_);
  shared.enabled_ = std::move(paths);
}

void set_builtin_agent_auto_identity_files(const std::vector<std::string>& files) {
  auto& shared = BuiltinSshShared::instance();
  auto paths = as_paths(files);
  std::lock_guard lock(shared.auto_mutex_);
  shared.auto_ = std::move(paths);
}

}  // namespace bq::connection_backend
