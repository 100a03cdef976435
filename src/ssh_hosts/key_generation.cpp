/*
 * Creates SSH key pairs with the external ssh-keygen program and reads public halves back.
 * generate_ssh_key settles the path, then holds a ConfigEdit while generate_at works: ssh-keygen
 * writes into a scratch directory beside the destination, the public text is read there, and the
 * two files are renamed into place. get_ssh_public_key prefers the ".pub" file and runs ssh-keygen
 * only when stat finds none. Failures travel back as text in std::expected.
 */
#include "ssh_hosts/key_generation.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "base/utf8.hpp"
#include "platform/home.hpp"
#include "platform/spawn.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// ssh-keygen must read its prompts from the pipe, never start a graphical asker.
std::vector<platform::EnvOverride> keygen_environment() {
  return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SSH_ASKPASS", std::nullopt},
          {"SSH_ASKPASS_REQUIRE", std::nullopt}};
}

std::expected<std::string, std::string> read_text(const fs::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

// Creates `dir` and its missing parents, each 0700.
std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
  fs::path built;
  for (const auto& part : dir) {
    built /= part;
    // For /home/a/.ssh/work the calls go to /, /home, /home/a and so on; EEXIST from those already
    // there is the normal case, and their modes stay as they are.
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(base::errno_text(errno));
  }
  return {};
}

// A directory made for one run and removed with whatever is left in it.
class ScratchDir {
public:
  explicit ScratchDir(fs::path path) : path_(std::move(path)) {}
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

std::expected<void, std::string> rename_into_place(const fs::path& from, const fs::path& to, bool overwrite) {
  // Without overwrite the kernel itself refuses an existing target, which also catches a file that
  // appeared after the check in generate_at. With 0 the old file is replaced in one atomic step.
  const unsigned flags = overwrite ? 0u : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    return std::unexpected(fmt::format("Failed to move new key into place '{}': {}", to.string(), base::errno_text(errno)));
  }
  return {};
}

std::expected<std::string, std::string> run_keygen(const GenerateSshKeyInput& input, const fs::path& target) {
  std::vector<std::string> argv{"ssh-keygen", "-t", input.key_type};
  // With key_type "rsa" and key_bits 4096 the command gains "-b 4096"; without key_bits ssh-keygen
  // picks its own size for the type.
  if (input.key_bits) {
    argv.push_back("-b");
    argv.push_back(std::to_string(*input.key_bits));
  }
  argv.insert(argv.end(), {"-f", target.string(), "-C", input.comment});
  // Asked for twice: the pass phrase and its confirmation.
  const std::string answers = input.passphrase + "\n" + input.passphrase + "\n";
  // An empty pass phrase sends two bare newlines, which ssh-keygen takes as a key without
  // encryption.
  auto run = platform::run_capture(
      argv, {.stdin_text = answers, .time_limit = kKeygenTimeLimit, .env = keygen_environment()});
  if (!run) return std::unexpected(fmt::format("Failed to execute ssh-keygen: {}", run.error()));
  if (run->timed_out) return std::unexpected(std::string("ssh-keygen failed: timed out"));
  if (!run->ok()) return std::unexpected(fmt::format("ssh-keygen failed: {}", base::decode_lossy(run->err)));
  return {};
}

std::expected<std::string, std::string> generate_at(const GenerateSshKeyInput& input, const fs::path& key_path) {
  const auto key_dir = key_path.parent_path();
  const fs::path pub_path = key_path.string() + ".pub";
  std::error_code ec;
  if (!fs::exists(key_dir, ec)) {
    if (auto made = make_private_dirs(key_dir); !made) {
      return std::unexpected(fmt::format("Failed to create key directory: {}", made.error()));
    }
  }
  // Both halves count: a leftover ".pub" alone is enough to refuse the run when overwrite is off.
  const auto existing = existing_path_texts({key_path, pub_path});
  if (!existing.empty() && !input.overwrite) {
    return std::unexpected(fmt::format("Key file already exists: {}", fmt::join(existing, ", ")));
  }
  // The scratch directory sits in key_dir because a rename cannot cross file systems. mkdtemp
  // replaces the six X characters inside pattern, so the string must be writable and names the
  // real directory afterwards.
  std::string pattern = (key_dir / ".brisquel-keygen-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(fmt::format("Failed to create key directory: {}", base::errno_text(errno)));
  }
  // Takes ownership as soon as mkdtemp has succeeded, so each return below removes the directory
  // along with any half not yet renamed out.
  const ScratchDir scratch{fs::path(pattern)};
  // The directory is new and empty, so ssh-keygen has no existing file to ask about; such a
  // question would consume the first pass phrase line on stdin.
  const auto new_key = scratch.path() / key_path.filename();
  const fs::path new_pub = new_key.string() + ".pub";
  if (auto made = run_keygen(input, new_key); !made) return std::unexpected(made.error());
  // Read before either rename, so an unreadable public file stops the run while the destination is
  // still untouched.
  auto text = read_text(new_pub);
  if (!text) return std::unexpected(fmt::format("Failed to read public key: {}", text.error()));
  // The private half first: a public file never stands beside a private key it does not belong to
  // for longer than one rename.
  if (auto moved = rename_into_place(new_key, key_path, input.overwrite); !moved) return std::unexpected(moved.error());
  if (auto moved = rename_into_place(new_pub, pub_path, input.overwrite); !moved) return std::unexpected(moved.error());
  base::diag("generate_ssh_key", fmt::format("Generated key at: {}", path_to_string(key_path)));
  return std::move(*text);
}

}  // namespace

std::expected<std::string, std::string> generate_ssh_key(const GenerateSshKeyInput& input, SshWatcher* watcher) {
  const auto home = platform::home_dir();
  if (!home) return std::unexpected(home.error());
  auto expanded = platform::expand_tilde(input.key_path);
  if (!expanded) return std::unexpected(expanded.error());
  const auto key_path = check_key_path(*expanded, *home);
  if (!key_path) return std::unexpected(key_path.error());
  // generate_at needs a directory to work in and a name for the new files; a path ending in a
  // slash has an empty filename.
  if (!key_path->has_parent_path() || key_path->filename().empty()) {
    return std::unexpected(std::string("Invalid key path"));
  }
  const ConfigEdit frame(*home, watcher);  // keeps the watcher paused until the last rename is done
  return generate_at(input, *key_path);
}

std::expected<std::string, std::string> get_ssh_public_key(std::string_view key_path_text) {
  auto expanded = platform::expand_tilde(key_path_text);
  if (!expanded) return std::unexpected(expanded.error());
  const std::string key_path = path_to_string(*expanded);
  const fs::path pub_path = key_path + ".pub";
  struct stat st {};
  if (::stat(pub_path.c_str(), &st) == 0) {
    auto text = read_text(pub_path);
    if (!text) return std::unexpected(fmt::format("Failed to read public key: {}", text.error()));
    return std::string(base::trim_white_space(*text));
  }
  // An empty stdin: a protected key fails at once instead of waiting for a pass phrase.
  auto run = platform::run_capture({"ssh-keygen", "-y", "-f", key_path},
                                   {.stdin_text = std::string(), .time_limit = std::chrono::seconds(10),
                                    .env = keygen_environment()});
  if (!run) return std::unexpected(fmt::format("Failed to execute ssh-keygen: {}", run.error()));
  if (run->ok()) {
    auto out = std::string(base::trim_white_space(base::decode_lossy(run->out)));
    if (out.empty()) return std::unexpected(std::string("Failed to get public key"));
    return out;
  }
  // stderr comes first because ssh-keygen normally explains a failure there; the fixed text below
  // is for two streams that are blank after trimming.
  for (const auto* stream : {&run->err, &run->out}) {
    auto text = std::string(base::trim_white_space(base::decode_lossy(*stream)));
    if (!text.empty()) return std::unexpected(std::move(text));
  }
  return std::unexpected(std::string("Command failed"));
}

}  // namespace bq::ssh_hosts
