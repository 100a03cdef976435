#pragma once
// Signatures as an SSH agent returns them: string algorithm, string signature bytes.
#include <cstdint>
#include <expected>
#include <string>

#include "connection_backend/builtin/private_key.hpp"

namespace bq::connection_backend {

// Flags of an agent sign request that choose the RSA hash.
inline constexpr std::uint32_t kAgentRsaSha2_256 = 2;
inline constexpr std::uint32_t kAgentRsaSha2_512 = 4;

// RSA: rsa-sha2-512 when flag 4 is set, else rsa-sha2-256 when flag 2 is, else ssh-rsa (SHA-1).
// ECDSA and Ed25519 sign with their one algorithm whatever the flags.
[[nodiscard]] std::expected<Bytes, std::string> agent_sign(const PrivateKey& key, std::uint32_t flags, ByteView data);

}  // namespace bq::connection_backend
