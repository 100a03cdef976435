#pragma once
// Private key files as the agent dialog lists them: found under ~/.ssh, told apart from other files by
// their text, and their public key read without the pass phrase where the file shows it (an OpenSSH
// or PuTTY file, an unencrypted PEM file) or from the ".pub" file beside it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::credentials {

using Blob = std::vector<std::uint8_t>;

struct KeyFileFacts {
  std::filesystem::path path;
  std::optional<Blob> public_blob;  // none: sealed, and no readable ".pub" beside it
  bool encrypted = false;
};

// The largest file that is read as a key file.
inline constexpr std::size_t kMaxKeyFileBytes = 1024 * 1024;

// What one file's text says; none when it is not a private key file.
std::optional<KeyFileFacts> key_file_facts(const std::filesystem::path& path, std::string_view text);

// Reads one file (a regular file, a link is not followed) as a private key file. Fails when it cannot
// be read or is not a private key file.
[[nodiscard]] std::expected<KeyFileFacts, std::string> inspect_key_file(const std::filesystem::path& path);

// The private key files under `dir` (links not followed, a few levels deep), sorted by path.
std::vector<KeyFileFacts> private_key_files(const std::filesystem::path& dir);

}  // namespace bq::credentials
