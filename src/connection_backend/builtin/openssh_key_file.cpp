// The OpenSSH private-key format ("openssh-key-v1"): a public part, then a private section that a
// pass phrase may protect (bcrypt_pbkdf, then an AES cipher).
#include <array>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/try.hpp"
#include "connection_backend/builtin/bcrypt_pbkdf.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
// ssh-keygen uses 16 rounds unless told otherwise; a file asking for more than this is refused rather
// than keeping the connection busy for minutes.
constexpr std::uint32_t kMaxKdfRounds = 100000;

struct Cipher {
  std::string_view name;
  const EVP_CIPHER* (*evp)();
  std::size_t key_len, iv_len, block;
};
const std::array<Cipher, 6> kCiphers{{
    {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16},
    {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16},
    {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16},
    {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16},
    {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16},
    {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16},
}};


std::expected<Bytes, std::string> armoured_body(std::string_view text) {
  const auto begin = text.find(kBegin);
  const auto end = text.find(kEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    return std::unexpected("not an OpenSSH private key");
  }
  std::string body;
  for (const char c : text.substr(begin + kBegin.size(), end - begin - kBegin.size())) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  auto bytes = base64_decode(body);
  if (!bytes) return std::unexpected("invalid OpenSSH private key base64: " + bytes.error());
  return bytes;
}

// The clear part of a key file's body, up to its (possibly sealed) private section; views into `data`.
struct Header {
  std::string_view cipher, kdf;
  ByteView kdf_options, public_blob;
  ByteView rest;  // the private section onwards
};

std::expected<Header, std::string> read_header(const Bytes& data) {
  if (data.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), data.begin())) {
    return std::unexpected("invalid OpenSSH private key header");
  }
  WireReader r(ByteView(data).subspan(kMagic.size()));
  Header header;
  header.cipher = BQ_TRY(r.text());
  header.kdf = BQ_TRY(r.text());
  header.kdf_options = BQ_TRY(r.string());
  if (BQ_TRY(r.u32()) != 1) return std::unexpected("OpenSSH private key files with several keys are unsupported");
  header.public_blob = BQ_TRY(r.string());
  header.rest = r.rest();
  return header;
}

std::expected<void, std::string> decrypt(const Cipher& cipher, std::string_view passphrase, ByteView kdf_options,
                                         Bytes& section) {
  WireReader kdf(kdf_options);
  const auto salt = BQ_TRY(kdf.string());
  const auto rounds = BQ_TRY(kdf.u32());
  if (rounds == 0 || rounds > kMaxKdfRounds) return std::unexpected("unsupported bcrypt round count");
  if (section.size() % cipher.block != 0) return std::unexpected("invalid OpenSSH private key padding");
  WipedBytes key_iv{Bytes(cipher.key_len + cipher.iv_len)};
  bcrypt_pbkdf(passphrase, salt, rounds, key_iv.bytes);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int out_len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher.evp(), nullptr, key_iv.bytes.data(), key_iv.bytes.data() + cipher.key_len) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), section.data(), &out_len, section.data(), static_cast<int>(section.size())) != 1) {
    return std::unexpected(openssl_error_text("decryption failed"));
  }
  return {};
}

std::expected<EvpKey, std::string> read_private_fields(std::string_view type, WireReader& r) {
  if (type == "ssh-ed25519") {
    const auto pub = BQ_TRY(r.string());
    const auto both = BQ_TRY(r.string());  // seed, then the public key again
    if (both.size() != 64) return std::unexpected("invalid Ed25519 private key length");
    return ed25519_private_key(both.first(32), pub);
  }
  if (type == "ssh-rsa") {
    const auto n = BQ_TRY(r.string());
    const auto e = BQ_TRY(r.string());
    const auto d = BQ_TRY(r.string());
    const auto iqmp = BQ_TRY(r.string());
    const auto p = BQ_TRY(r.string());
    const auto q = BQ_TRY(r.string());
    return rsa_private_key(n, e, d, p, q, iqmp);
  }
  if (type.starts_with("ecdsa-sha2-")) {
    const auto curve = BQ_TRY(r.text());
    const auto point = BQ_TRY(r.string());
    const auto scalar = BQ_TRY(r.string());
    if (type.substr(std::string_view("ecdsa-sha2-").size()) != curve) return std::unexpected("ECDSA curve mismatch");
    return ecdsa_private_key(curve, point, scalar);
  }
  return std::unexpected("unsupported key type " + std::string(type));
}

}  // namespace

std::expected<OpensshKeyOutline, std::string> openssh_key_outline(std::string_view text) {
  const auto data = BQ_TRY(armoured_body(text));
  const auto header = BQ_TRY(read_header(data));
  WireReader blob(header.public_blob);
  const auto type = BQ_TRY(blob.text());
  return OpensshKeyOutline{std::string(header.cipher), std::string(type),
                           Bytes(header.public_blob.begin(), header.public_blob.end())};
}

std::expected<PrivateKey, std::string> decode_openssh_private_key(std::string_view text,
                                                                  std::optional<std::string_view> passphrase) {
  const auto data = BQ_TRY(armoured_body(text));
  const auto [cipher_name, kdf_name, kdf_options, public_blob, private_part] = BQ_TRY(read_header(data));
  WireReader r(private_part);
  const auto sealed = BQ_TRY(r.string());

  WipedBytes section{Bytes(sealed.begin(), sealed.end())};
  if (cipher_name != "none") {
    const Cipher* cipher = nullptr;
    for (const auto& c : kCiphers) {
      if (c.name == cipher_name) cipher = &c;
    }
    if (cipher == nullptr) return std::unexpected("unsupported private key cipher " + std::string(cipher_name));
    if (kdf_name != "bcrypt") return std::unexpected("unsupported private key KDF " + std::string(kdf_name));
    if (!passphrase) return std::unexpected("the private key is encrypted and no pass phrase was given");
    if (auto done = decrypt(*cipher, *passphrase, kdf_options, section.bytes); !done) return std::unexpected(done.error());
  } else if (kdf_name != "none") {
    return std::unexpected("invalid OpenSSH private key KDF");
  }

  WireReader p(section.bytes);
  const auto check1 = BQ_TRY(p.u32());
  const auto check2 = BQ_TRY(p.u32());
  if (check1 != check2) return std::unexpected("incorrect pass phrase supplied to decrypt the private key");
  const auto type = BQ_TRY(p.text());
  auto key = BQ_TRY(read_private_fields(type, p));
  const auto comment = BQ_TRY(p.text());
  // The padding is 1, 2, 3, ...: anything else means a damaged section.
  const auto padding = p.rest();
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (padding[i] != static_cast<std::uint8_t>(i + 1)) return std::unexpected("invalid OpenSSH private key padding");
  }
  auto loaded = BQ_TRY(PrivateKey::from(std::move(key), std::string(comment)));
  if (!std::equal(public_blob.begin(), public_blob.end(), loaded.public_blob().begin(), loaded.public_blob().end())) {
    return std::unexpected("the private key does not match its public key");
  }
  return loaded;
}

}  // namespace bq::connection_backend
