// PuTTY's private-key format, version 3: "Key: value" header lines, a public and a private base64 block,
// Argon2 key derivation and AES-256-CBC when a pass phrase protects it, and an HMAC-SHA-256 over all of
// it that is checked before any private field is read.
#include <argon2.h>

#include <array>
#include <charconv>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/try.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::string_view kHeaderV3 = "PuTTY-User-Key-File-3";
constexpr std::string_view kHeaderPrefix = "PuTTY-User-Key-File-";
// Limits on what a file may ask of us: base64 lines of a key, and the Argon2 cost (puttygen's default
// is 8 MiB and a fraction of a second; these allow far more, but not an exhausted machine).
constexpr std::uint32_t kMaxLines = 1024;
constexpr std::uint32_t kMaxArgon2MemoryKiB = 1024 * 1024;
constexpr std::uint32_t kMaxArgon2Passes = 10000;
constexpr std::uint32_t kMaxArgon2Parallelism = 64;
constexpr std::size_t kCipherKey = 32, kIv = 16, kMacKey = 32;


class Lines {
public:
  explicit Lines(std::string_view text) : text_(text) {}
  std::expected<std::string_view, std::string> next() {
    if (at_ >= text_.size()) return std::unexpected("truncated PuTTY key file");
    auto end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    auto line = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
  // "Key: value" with the expected key.
  std::expected<std::string_view, std::string> field(std::string_view key) {
    const auto line = BQ_TRY(next());
    if (!line.starts_with(key) || line.substr(key.size(), 2) != ": ") {
      return std::unexpected("PuTTY key file: expected " + std::string(key));
    }
    return line.substr(key.size() + 2);
  }
  std::expected<std::uint32_t, std::string> number(std::string_view key, std::uint32_t max) {
    const auto text = BQ_TRY(field(key));
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) {
      return std::unexpected("PuTTY key file: invalid " + std::string(key));
    }
    return value;
  }
  std::expected<Bytes, std::string> block(std::string_view key) {
    const auto count = BQ_TRY(number(key, kMaxLines));
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) text += BQ_TRY(next());
    auto bytes = base64_decode(text);
    if (!bytes) return std::unexpected("PuTTY key file: invalid base64 in " + std::string(key));
    return bytes;
  }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::expected<Bytes, std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::unexpected("invalid hexadecimal value");
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out[i], 16);
    if (ec != std::errc{} || end != hex.data() + 2 * i + 2) return std::unexpected("invalid hexadecimal value");
  }
  return out;
}

struct Argon2Params {
  argon2_type type = Argon2_id;
  std::uint32_t memory = 0, passes = 0, parallelism = 0;
  Bytes salt;
};

std::expected<Argon2Params, std::string> read_argon2(Lines& lines) {
  Argon2Params a;
  const auto kind = BQ_TRY(lines.field("Key-Derivation"));
  if (kind == "Argon2id") a.type = Argon2_id;
  else if (kind == "Argon2i") a.type = Argon2_i;
  else if (kind == "Argon2d") a.type = Argon2_d;
  else return std::unexpected("PuTTY key file: unsupported key derivation " + std::string(kind));
  a.memory = BQ_TRY(lines.number("Argon2-Memory", kMaxArgon2MemoryKiB));
  a.passes = BQ_TRY(lines.number("Argon2-Passes", kMaxArgon2Passes));
  a.parallelism = BQ_TRY(lines.number("Argon2-Parallelism", kMaxArgon2Parallelism));
  a.salt = BQ_TRY(from_hex(BQ_TRY(lines.field("Argon2-Salt"))));
  return a;
}

std::expected<EvpKey, std::string> build_key(std::string_view algorithm, ByteView public_blob, ByteView private_blob) {
  WireReader pub(public_blob), priv(private_blob);
  const auto type = BQ_TRY(pub.text());
  if (type != algorithm) return std::unexpected("PuTTY key file: the public key is not of the named type");
  if (algorithm == "ssh-rsa") {
    const auto e = BQ_TRY(pub.string());
    const auto n = BQ_TRY(pub.string());
    const auto d = BQ_TRY(priv.string());
    const auto p = BQ_TRY(priv.string());
    const auto q = BQ_TRY(priv.string());
    const auto iqmp = BQ_TRY(priv.string());
    return rsa_private_key(n, e, d, p, q, iqmp);
  }
  if (algorithm == "ssh-ed25519") {
    const auto point = BQ_TRY(pub.string());
    const auto seed = BQ_TRY(priv.string());
    return ed25519_private_key(seed, point);
  }
  if (algorithm.starts_with("ecdsa-sha2-")) {
    const auto curve = BQ_TRY(pub.text());
    const auto point = BQ_TRY(pub.string());
    const auto scalar = BQ_TRY(priv.string());
    return ecdsa_private_key(curve, point, scalar);
  }
  return std::unexpected("PuTTY key file: unsupported key type " + std::string(algorithm));
}

}  // namespace

std::expected<PrivateKey, std::string> decode_ppk_private_key(std::string_view text,
                                                              std::optional<std::string_view> passphrase) {
  Lines lines(text);
  const auto first = BQ_TRY(lines.next());
  if (!first.starts_with(kHeaderPrefix)) return std::unexpected("not a PuTTY key file");
  if (!first.starts_with(kHeaderV3) || first.substr(kHeaderV3.size(), 2) != ": ") {
    return std::unexpected("unsupported PuTTY key file version (only version 3 is read)");
  }
  const std::string algorithm(first.substr(kHeaderV3.size() + 2));
  const std::string encryption(BQ_TRY(lines.field("Encryption")));
  const std::string comment(BQ_TRY(lines.field("Comment")));
  const auto public_blob = BQ_TRY(lines.block("Public-Lines"));
  const bool encrypted = encryption == "aes256-cbc";
  if (!encrypted && encryption != "none") return std::unexpected("PuTTY key file: unsupported encryption " + encryption);

  WipedBytes keys{Bytes(kCipherKey + kIv + kMacKey)};
  std::size_t mac_key_len = 0;
  std::optional<Argon2Params> argon2;
  if (encrypted) argon2 = BQ_TRY(read_argon2(lines));
  WipedBytes private_blob{BQ_TRY(lines.block("Private-Lines"))};
  const auto mac = BQ_TRY(from_hex(BQ_TRY(lines.field("Private-MAC"))));

  if (encrypted) {
    if (!passphrase) return std::unexpected("the private key is encrypted and no pass phrase was given");
    const int rc = argon2_hash(argon2->passes, argon2->memory, argon2->parallelism, passphrase->data(),
                               passphrase->size(), argon2->salt.data(), argon2->salt.size(), keys.bytes.data(),
                               keys.bytes.size(), nullptr, 0, argon2->type, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) return std::unexpected(std::string("PuTTY key file: ") + argon2_error_message(rc));
    mac_key_len = kMacKey;
    if (private_blob.bytes.size() % 16 != 0) return std::unexpected("PuTTY key file: invalid private block length");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keys.bytes.data(), keys.bytes.data() + kCipherKey) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), private_blob.bytes.data(), &len, private_blob.bytes.data(),
                          static_cast<int>(private_blob.bytes.size())) != 1) {
      return std::unexpected(openssl_error_text("PuTTY key file: decryption failed"));
    }
  }

  WireWriter signed_data;
  signed_data.string(algorithm).string(encryption).string(comment).string(public_blob).string(private_blob.bytes);
  WipedBytes signed_bytes{signed_data.take()};
  std::array<std::uint8_t, 32> expected{};
  unsigned int expected_len = 0;
  static const std::uint8_t kNoKey = 0;
  const std::uint8_t* mac_key = mac_key_len ? keys.bytes.data() + kCipherKey + kIv : &kNoKey;
  if (HMAC(EVP_sha256(), mac_key, static_cast<int>(mac_key_len), signed_bytes.bytes.data(), signed_bytes.bytes.size(),
           expected.data(), &expected_len) == nullptr) {
    return std::unexpected("PuTTY key file: MAC computation failed");
  }
  if (mac.size() != expected_len || CRYPTO_memcmp(mac.data(), expected.data(), expected_len) != 0) {
    return std::unexpected(encrypted ? "wrong pass phrase, or the PuTTY key file is damaged"
                                     : "the PuTTY key file is damaged (MAC mismatch)");
  }
  auto key = BQ_TRY(build_key(algorithm, public_blob, private_blob.bytes));
  auto loaded = BQ_TRY(PrivateKey::from(std::move(key), comment));
  if (loaded.public_blob() != public_blob) return std::unexpected("the private key does not match its public key");
  return loaded;
}

}  // namespace bq::connection_backend
