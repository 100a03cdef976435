#include "connection_backend/builtin/pkcs1_fallback.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/try.hpp"

namespace bq::connection_backend {

namespace {
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::string_view kRsaBegin = "-----BEGIN RSA PRIVATE KEY-----";
}  // namespace

std::expected<ByteView, std::string> read_der_element(DerReader& reader, std::uint8_t tag) {
  auto left = [&] { return reader.data.size() - reader.pos; };
  if (left() == 0) return std::unexpected("truncated DER data");
  const std::uint8_t got = reader.data[reader.pos++];
  if (got != tag) return std::unexpected(fmt::format("unexpected DER tag 0x{:02x}, expected 0x{:02x}", got, tag));
  if (left() == 0) return std::unexpected("truncated DER data");
  const std::uint8_t first = reader.data[reader.pos++];
  std::uint64_t length = first;
  if (first >= 0x80) {
    const std::size_t count = first & 0x7f;
    if (count == 0 || count > 8) return std::unexpected("unsupported DER length");
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (left() == 0) return std::unexpected("truncated DER data");
      length = (length << 8) | reader.data[reader.pos++];
    }
  }
  if (length > left()) return std::unexpected("truncated DER value");
  const auto content = reader.data.subspan(reader.pos, static_cast<std::size_t>(length));
  reader.pos += static_cast<std::size_t>(length);
  return content;
}

std::string pem_body_lines(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    auto line = text.substr(at, end - at);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (!(line.size() >= 5 && line.starts_with("-----"))) out += line;
    at = end + 1;
  }
  return out;
}

std::expected<PrivateKey, std::string> decode_pkcs1_compat(std::string_view text) {
  if (text.find(kRsaBegin) == std::string_view::npos || text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) {
    return std::unexpected("not an unencrypted PKCS#1 RSA private key");
  }
  std::string body = pem_body_lines(text);
  auto der = base64_decode(body);
  OPENSSL_cleanse(body.data(), body.size());
  if (!der) return std::unexpected("invalid PEM base64: " + der.error());
  struct WipeDer {
    Bytes& b;
    ~WipeDer() { OPENSSL_cleanse(b.data(), b.size()); }
  } wipe{*der};

  DerReader outer{*der};
  DerReader seq{BQ_TRY(read_der_element(outer, kSequence))};
  // version, n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p
  std::array<ByteView, 9> values;
  for (auto& v : values) v = BQ_TRY(read_der_element(seq, kInteger));
  for (const auto byte : values[0]) {
    if (byte != 0) return std::unexpected("multi-prime PKCS#1 RSA keys are unsupported");
  }
  if (seq.pos != seq.data.size() || outer.pos != outer.data.size()) {
    return std::unexpected("unexpected trailing PKCS#1 data");
  }
  // A DER INTEGER with its top bit set is negative: no RSA value may be.
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (!values[i].empty() && (values[i].front() & 0x80) != 0) return std::unexpected("negative RSA key value");
  }
  auto key = BQ_TRY(rsa_private_key(values[1], values[2], values[3], values[4], values[5], values[8]));
  return PrivateKey::from(std::move(key), "");
}

}  // namespace bq::connection_backend
