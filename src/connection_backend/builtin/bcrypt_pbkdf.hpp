#pragma once
// The key derivation of pass-phrase protected keys in the OpenSSH private-key format (bcrypt_pbkdf:
// SHA-512 and the salted Blowfish key schedule). OpenSSL has Blowfish, but not its inner key schedule.
#include <cstdint>
#include <span>
#include <string_view>

namespace bq::connection_backend {

// Fills `out` (at most 1024 bytes) from the pass phrase, the salt and the round count (at least 1).
void bcrypt_pbkdf(std::string_view pass, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out);

}  // namespace bq::connection_backend
