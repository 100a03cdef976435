#pragma once
// A parser of our own for unencrypted PKCS#1 RSA keys in PEM armour, for files the decoders refuse
// (non-minimal DER integers, for one).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "connection_backend/builtin/private_key.hpp"

namespace bq::connection_backend {

// The bytes being read and the position of the next element.
struct DerReader {
  ByteView data;
  std::size_t pos = 0;
};

// The content of the next element, which must carry `tag`; the position moves past it.
[[nodiscard]] std::expected<ByteView, std::string> read_der_element(DerReader& reader, std::uint8_t tag);

// Every line of `text` but the "-----" marker lines, joined (one "\r" before each "\n" removed).
std::string pem_body_lines(std::string_view text);

[[nodiscard]] std::expected<PrivateKey, std::string> decode_pkcs1_compat(std::string_view text);

}  // namespace bq::connection_backend
