#include "connection_backend/builtin/key_material.hpp"

#include <array>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include "base/try.hpp"
#include "base/unique_with.hpp"

namespace bq::connection_backend {

namespace {

using Bn = base::UniqueWith<BIGNUM, BN_clear_free>;
using Ctx = base::UniqueWith<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

Bn to_bn(ByteView magnitude) {
  return Bn(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
}

struct Curve {
  std::string_view ssh_name;
  const char* group;
};
constexpr std::array<Curve, 3> kCurves{{{"nistp256", "prime256v1"}, {"nistp384", "secp384r1"}, {"nistp521", "secp521r1"}}};

std::expected<EvpKey, std::string> from_params(const char* type, OSSL_PARAM_BLD* bld) {
  base::UniqueWith<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld));
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
    return std::unexpected(openssl_error_text("invalid key values"));
  }
  EvpKey key(raw);
  // A key file can hold anything: make sure the private half belongs to the public one.
  Ctx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) {
    return std::unexpected(openssl_error_text("the private key does not match its public key"));
  }
  return key;
}

Bytes bn_bytes(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
  Bn bn(raw);
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return out;
}

}  // namespace

std::string openssl_error_text(std::string_view fallback) {
  const unsigned long code = ERR_peek_last_error();
  std::string text(fallback);
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) text = reason;
  }
  ERR_clear_error();
  return text;
}

std::expected<EvpKey, std::string> rsa_private_key(ByteView n, ByteView e, ByteView d, ByteView p, ByteView q,
                                                   ByteView iqmp) {
  for (ByteView part : {n, e, d, p, q, iqmp}) {
    auto v = to_bn(part);
    if (!v || BN_is_zero(v.get())) return std::unexpected("an RSA key value is empty or zero");
  }
  Bn bn_n = to_bn(n), bn_e = to_bn(e), bn_d = to_bn(d), bn_p = to_bn(p), bn_q = to_bn(q), bn_iqmp = to_bn(iqmp);
  Bn dmp1(BN_new()), dmq1(BN_new()), p1(BN_dup(bn_p.get())), q1(BN_dup(bn_q.get()));
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bn_ctx(BN_CTX_new(), BN_CTX_free);
  if (!dmp1 || !dmq1 || !p1 || !q1 || !bn_ctx || !BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) ||
      BN_is_zero(p1.get()) || BN_is_zero(q1.get()) || !BN_mod(dmp1.get(), bn_d.get(), p1.get(), bn_ctx.get()) ||
      !BN_mod(dmq1.get(), bn_d.get(), q1.get(), bn_ctx.get())) {
    return std::unexpected("invalid RSA key values");
  }
  base::UniqueWith<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
  if (!bld) return std::unexpected("out of memory");
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, bn_d.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, bn_p.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, bn_q.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, bn_iqmp.get());
  return from_params("RSA", bld.get());
}

std::expected<EvpKey, std::string> ecdsa_private_key(std::string_view curve, ByteView point, ByteView scalar) {
  const Curve* found = nullptr;
  for (const auto& c : kCurves) {
    if (c.ssh_name == curve) found = &c;
  }
  if (found == nullptr) return std::unexpected("unsupported ECDSA curve " + std::string(curve));
  Bn d = to_bn(scalar);
  base::UniqueWith<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
  if (!d || !bld) return std::unexpected("out of memory");
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, found->group, 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  return from_params("EC", bld.get());
}

std::expected<EvpKey, std::string> ed25519_private_key(ByteView seed, ByteView public_key) {
  if (seed.size() != 32) return std::unexpected("invalid Ed25519 private key length");
  EvpKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return std::unexpected(openssl_error_text("invalid Ed25519 private key"));
  if (!public_key.empty()) {
    std::array<std::uint8_t, 32> derived{};
    std::size_t len = derived.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), derived.data(), &len) != 1 || len != public_key.size() ||
        !std::equal(derived.begin(), derived.end(), public_key.begin())) {
      return std::unexpected("the private key does not match its public key");
    }
  }
  return key;
}

std::string ssh_key_algorithm(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: return "ssh-rsa";
    case EVP_PKEY_ED25519: return "ssh-ed25519";
    case EVP_PKEY_EC: {
      char group[64] = {};
      std::size_t len = 0;
      if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1) return {};
      for (const auto& c : kCurves) {
        if (std::string_view(group, len) == c.group) return "ecdsa-sha2-" + std::string(c.ssh_name);
      }
      return {};
    }
    default: return {};
  }
}

std::expected<Bytes, std::string> ssh_public_blob(const EVP_PKEY* key) {
  const std::string algorithm = ssh_key_algorithm(key);
  if (algorithm.empty()) return std::unexpected("unsupported key type");
  WireWriter w;
  w.string(algorithm);
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      w.mpint(bn_bytes(key, OSSL_PKEY_PARAM_RSA_E)).mpint(bn_bytes(key, OSSL_PKEY_PARAM_RSA_N));
      break;
    case EVP_PKEY_ED25519: {
      std::array<std::uint8_t, 32> raw{};
      std::size_t len = raw.size();
      if (EVP_PKEY_get_raw_public_key(key, raw.data(), &len) != 1) return std::unexpected("unreadable Ed25519 key");
      w.string(ByteView(raw.data(), len));
      break;
    }
    default: {  // ECDSA: the curve name, then the uncompressed point
      std::array<std::uint8_t, 160> point{};
      std::size_t len = 0;
      if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) != 1) {
        return std::unexpected("unreadable ECDSA key");
      }
      w.string(std::string_view(algorithm).substr(std::string_view("ecdsa-sha2-").size()));
      w.string(ByteView(point.data(), len));
    }
  }
  return w.take();
}

std::string sha256_fingerprint(ByteView public_blob) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(public_blob.data(), public_blob.size(), digest.data());
  std::string text = base64_encode(digest);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

std::expected<std::string, std::string> blob_algorithm(ByteView public_blob) {
  WireReader r(public_blob);
  auto name = BQ_TRY(r.text());
  return std::string(name);
}

}  // namespace bq::connection_backend
