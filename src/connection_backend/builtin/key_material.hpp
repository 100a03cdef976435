#pragma once
// Keys as OpenSSL holds them, built from the integers and points that key files carry, and their
// public forms in SSH: the key blob, the "algorithm base64" line and the SHA256 fingerprint.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "base/unique_with.hpp"
#include "connection_backend/builtin/ssh_wire.hpp"

namespace bq::connection_backend {

using EvpKey = base::UniqueWith<EVP_PKEY, EVP_PKEY_free>;

// RSA from its integers (big-endian magnitudes); the CRT exponents are computed. Checked as a pair.
[[nodiscard]] std::expected<EvpKey, std::string> rsa_private_key(ByteView n, ByteView e, ByteView d, ByteView p,
                                                                 ByteView q, ByteView iqmp);
// ECDSA on "nistp256", "nistp384" or "nistp521" from the public point and the private scalar.
[[nodiscard]] std::expected<EvpKey, std::string> ecdsa_private_key(std::string_view curve, ByteView point,
                                                                   ByteView scalar);
// Ed25519 from its 32-byte seed; `public_key`, when given, must be the seed's.
[[nodiscard]] std::expected<EvpKey, std::string> ed25519_private_key(ByteView seed, ByteView public_key = {});

// "ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519", ...; empty for a type SSH has no name for here.
std::string ssh_key_algorithm(const EVP_PKEY* key);
// The public-key blob in SSH form.
[[nodiscard]] std::expected<Bytes, std::string> ssh_public_blob(const EVP_PKEY* key);
// "SHA256:" and the unpadded base64 of the blob's SHA-256.
std::string sha256_fingerprint(ByteView public_blob);
// The key type named at the start of a blob.
[[nodiscard]] std::expected<std::string, std::string> blob_algorithm(ByteView public_blob);

// The last OpenSSL error's text, and the queue cleared.
std::string openssl_error_text(std::string_view fallback);

}  // namespace bq::connection_backend
