#pragma once
// Key pairs made and read through ssh-keygen. The pass phrase reaches the tool only on its stdin pipe:
// the spawn service starts it in a new session without a controlling terminal, so it reads its
// prompts there and never waits for a user. No pass phrase is ever in argv, the environment or a log.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

// A run of ssh-keygen that outlives this is ended with its group.
inline constexpr std::chrono::seconds kKeygenTimeLimit{120};

// Makes the pair at `input.key_path` (below ~/.ssh) and answers the new public key file's text.
// The pair is made under a temporary name in the key directory and renamed into place only after
// ssh-keygen succeeded and the public half was read, so a failed run leaves any old pair whole.
[[nodiscard]] std::expected<std::string, std::string> generate_ssh_key(const GenerateSshKeyInput& input,
                                                                               SshWatcher* watcher = nullptr);

// The public half of a private key, trimmed: its ".pub" file when there is one, else derived by
// ssh-keygen with an empty stdin (a protected key without ".pub" fails at once).
[[nodiscard]] std::expected<std::string, std::string> get_ssh_public_key(std::string_view key_path);

}  // namespace bq::ssh_hosts
