#pragma once
// The key files that go along when a host block moves to another folder: which would move, and the
// move itself with every IdentityFile reference below ~/.ssh pointed at the new places.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ssh_hosts/input_records.hpp"
#include "ssh_hosts/output_records.hpp"
#include "ssh_hosts/reference_rewrites.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

// One block of a config file that can name keys: a Host block with its aliases, a Match block or the
// lines before the first Host (no aliases; they apply to other hosts as well).
struct KeyUser {
  std::filesystem::path file;
  std::vector<std::string> aliases;
  std::vector<std::filesystem::path> keys;  // resolved IdentityFile paths
};
std::vector<KeyUser> key_users(const std::vector<ConfigText>& files, const std::filesystem::path& home);

// get_movable_key_files: the movable keys the block names outside the target file's directory, each
// once, with its destination there, its ".pub" and the aliases of every host block that names it.
[[nodiscard]] std::expected<std::vector<MovableKeyFile>, std::string> get_movable_key_files(
    const GetMovableKeyFilesInput& input);

// move_identity_files: moves the ticked keys (all or none) and points every reference at them;
// answers the block with its own IdentityFile lines rewritten.
[[nodiscard]] std::expected<std::string, std::string> move_identity_files(const MoveIdentityFilesInput& input,
                                                                                  SshWatcher* watcher = nullptr);

}  // namespace bq::ssh_hosts
