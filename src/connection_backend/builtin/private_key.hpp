#pragma once
// A private key loaded from a key file, with its public forms; shared read-only by the in-process
// agent and the authentication code.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "connection_backend/builtin/key_material.hpp"

namespace bq::connection_backend {

class PrivateKey {
public:
  [[nodiscard]] static std::expected<PrivateKey, std::string> from(EvpKey key, std::string comment);

  EVP_PKEY* pkey() const { return key_.get(); }
  const std::string& algorithm() const { return algorithm_; }  // "ssh-rsa" whatever hash signs
  const Bytes& public_blob() const { return blob_; }
  const std::string& comment() const { return comment_; }
  std::string fingerprint() const { return sha256_fingerprint(blob_); }
  // "ssh-ed25519 AAAA…", as `ssh-keygen -y` prints it.
  std::string public_line() const { return algorithm_ + " " + base64_encode(blob_); }
  bool same_public_key(const PrivateKey& other) const { return blob_ == other.blob_ && comment_ == other.comment_; }

private:
  PrivateKey(EvpKey key, std::string algorithm, Bytes blob, std::string comment)
      : key_(std::move(key)), algorithm_(std::move(algorithm)), blob_(std::move(blob)), comment_(std::move(comment)) {}
  EvpKey key_;
  std::string algorithm_;
  Bytes blob_;
  std::string comment_;
};

// Reads a key file: OpenSSH, PEM (PKCS#1, SEC1, PKCS#8, encrypted or not) or PuTTY PPK v3. What the
// decoders refuse is tried once more as a plain PKCS#1 RSA key; the error then names both failures.
// Never asks on a terminal: an encrypted key without a pass phrase simply fails.
[[nodiscard]] std::expected<PrivateKey, std::string> load_private_key(const std::filesystem::path& path,
                                                                      std::optional<std::string_view> passphrase);

// A key file's whole text, refused past the size no key file reaches.
[[nodiscard]] std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path);

// What an OpenSSH key file shows without its pass phrase: its cipher ("none" when unprotected), its
// key type and its public key.
struct OpensshKeyOutline {
  std::string cipher;
  std::string type;
  Bytes public_blob;
};
[[nodiscard]] std::expected<OpensshKeyOutline, std::string> openssh_key_outline(std::string_view text);

// The same on a key file's text already read (by a caller that checked what it opened).
[[nodiscard]] std::expected<PrivateKey, std::string> decode_private_key_text(std::string_view text,
                                                                             std::optional<std::string_view> passphrase);
// Format decoders, on the file's text.
[[nodiscard]] std::expected<PrivateKey, std::string> decode_openssh_private_key(
    std::string_view text, std::optional<std::string_view> passphrase);
[[nodiscard]] std::expected<PrivateKey, std::string> decode_ppk_private_key(
    std::string_view text, std::optional<std::string_view> passphrase);
[[nodiscard]] std::expected<PrivateKey, std::string> decode_pem_private_key(
    std::string_view text, std::optional<std::string_view> passphrase);

}  // namespace bq::connection_backend
