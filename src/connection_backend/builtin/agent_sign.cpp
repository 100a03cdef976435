/*
 * Signs data with a private key and packs the result as an algorithm name followed by the
 * signature bytes. The key type, and for RSA the flags, choose the name and hash; OpenSSL then
 * signs in one call, and ECDSA results are rewritten from DER before packing.
 */
#include "connection_backend/builtin/agent_sign.hpp"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

namespace bq::connection_backend {

namespace {

struct Scheme {
  std::string name;
  const EVP_MD* md = nullptr;  // none for Ed25519
};

Scheme scheme_for(const PrivateKey& key, std::uint32_t flags) {
  const auto& a = key.algorithm();
  if (a == "ssh-rsa") {
    if (flags & kAgentRsaSha2_512) return {"rsa-sha2-512", EVP_sha512()};
    if (flags & kAgentRsaSha2_256) return {"rsa-sha2-256", EVP_sha256()};
    return {"ssh-rsa", EVP_sha1()};
  }
  if (a == "ecdsa-sha2-nistp256") return {a, EVP_sha256()};
  if (a == "ecdsa-sha2-nistp384") return {a, EVP_sha384()};
  if (a == "ecdsa-sha2-nistp521") return {a, EVP_sha512()};
  // Ed25519 hashes internally, and OpenSSL requires a null digest for it.
  return {a, nullptr};
}

// ECDSA signatures travel as two mpints (r, s), not as OpenSSL's DER.
std::expected<Bytes, std::string> ecdsa_wire(const Bytes& der) {
  // The parser advances the pointer it is given, so it gets a local one.
  const unsigned char* p = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                           ECDSA_SIG_free);
  if (!sig) return std::unexpected(openssl_error_text("invalid ECDSA signature"));
  // r and s still belong to the signature object, so they are copied out and not freed here.
  auto magnitude = [](const BIGNUM* v) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(v)));
    BN_bn2bin(v, out.data());
    return out;
  };
  WireWriter w;
  w.mpint(magnitude(ECDSA_SIG_get0_r(sig.get()))).mpint(magnitude(ECDSA_SIG_get0_s(sig.get())));
  return w.take();
}

}  // namespace

std::expected<Bytes, std::string> agent_sign(const PrivateKey& key, std::uint32_t flags, ByteView data) {
  const Scheme scheme = scheme_for(key, flags);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t len = 0;
  // The call without an output buffer only asks for the largest possible size. The one-shot form
  // is needed because Ed25519 has no incremental signing.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, scheme.md, nullptr, key.pkey()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1) {
    return std::unexpected(openssl_error_text("signing failed"));
  }
  Bytes signature(len);
  if (EVP_DigestSign(ctx.get(), signature.data(), &len, data.data(), data.size()) != 1) {
    return std::unexpected(openssl_error_text("signing failed"));
  }
  // A DER signature can be shorter than that maximum: for P-256 the buffer is 72 bytes and the
  // result often 70 or 71. Leftover bytes would otherwise end up in the signature.
  signature.resize(len);
  if (key.algorithm().starts_with("ecdsa-")) {
    auto wire = ecdsa_wire(signature);
    if (!wire) return wire;
    signature = std::move(*wire);
  }
  WireWriter w;
  w.string(scheme.name).string(signature);
  return w.take();
}

}  // namespace bq::connection_backend
