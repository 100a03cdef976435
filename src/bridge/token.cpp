/*
 * Makes the key that a page must present and checks the one it gives, both through OpenSSL.
 */
#include "bridge/token.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace bq::bridge {

std::string make_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes");
  std::string hex;
  for (auto b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

bool token_equals(std::string_view expected, std::string_view given) {
  // The comparison below reads one length from both buffers, so sizes must match first; an empty
  // expected key matches nothing.
  if (expected.size() != given.size() || expected.empty()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace bq::bridge
