/*
 * Builds the agent messages that add or remove a key, sends them and turns the one-byte verdict
 * into success or an error text. Adding writes the message number and the key type, then the
 * private fields for that type, then the comment; removing writes only a message number and the
 * public blob. Private numbers come out of OpenSSL into buffers that are wiped when they die, as
 * is the finished add request. Both calls end in the same check of the agent's answer.
 */
#include "connection_backend/builtin/agent_identity_requests.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "base/try.hpp"

namespace bq::connection_backend {
namespace {

constexpr std::uint8_t kFailure = 5;
constexpr std::uint8_t kSuccess = 6;
constexpr std::uint8_t kAddIdentity = 17;
constexpr std::uint8_t kRemoveIdentity = 18;

// A private number's magnitude, wiped when it dies; fails when the key has no such number.
std::expected<WipedBytes, std::string> number(const EVP_PKEY* key, const char* name) {
  // Starting from null makes OpenSSL allocate the number itself, so this function owns it and has
  // to free it.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return std::unexpected(std::string("the key lacks ") + name);
  WipedBytes out{Bytes(static_cast<std::size_t>(BN_num_bytes(raw)))};
  BN_bn2bin(raw, out.bytes.data());
  // Clears the private value before freeing it; a plain free would leave it in the heap.
  BN_clear_free(raw);
  return out;
}

// The fields after the key type, in the order the agent protocol gives for each type.
std::expected<void, std::string> write_private_fields(const PrivateKey& key, WireWriter& w) {
  const auto& type = key.algorithm();
  if (type == "ssh-ed25519") {
    // The seed goes in bytes 0 to 31 and the public key in bytes 32 to 63, because the agent wants
    // its private field as exactly that pair.
    WipedBytes both{Bytes(64)};
    std::size_t seed_len = 32, pub_len = 32;
    // Each length goes in as the room available and comes back as the bytes written, so both are
    // checked again after the call.
    if (EVP_PKEY_get_raw_private_key(key.pkey(), both.bytes.data(), &seed_len) != 1 || seed_len != 32 ||
        EVP_PKEY_get_raw_public_key(key.pkey(), both.bytes.data() + 32, &pub_len) != 1 || pub_len != 32) {
      return std::unexpected(std::string("unreadable Ed25519 key"));
    }
    // The public half is sent twice: alone as a 32-byte string, then inside the 64-byte one. With
    // two four-byte lengths that makes 104 bytes.
    w.string(ByteView(both.bytes).subspan(32)).string(both.bytes);
    return {};
  }
  if (type == "ssh-rsa") {
    // The agent reads these by position: n, e, d, the inverse of q modulo p, p, q. A changed order
    // would still encode, but as a broken key.
    const char* order[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
    for (const char* name : order) w.mpint(BQ_TRY(number(key.pkey(), name)).bytes);
    return {};
  }
  if (type.starts_with("ecdsa-sha2-")) {
    // The public blob already holds the curve name and the point.
    WireReader blob(key.public_blob());
    (void)BQ_TRY(blob.string());
    // The first string, skipped above, is the key type, which add_identity_request has already
    // written.
    const auto curve = BQ_TRY(blob.string());
    const auto point = BQ_TRY(blob.string());
    w.string(curve).string(point).mpint(BQ_TRY(number(key.pkey(), OSSL_PKEY_PARAM_PRIV_KEY)).bytes);
    return {};
  }
  return std::unexpected("the agent cannot take a key of type " + type);
}

// Only an explicit failure answer gives the caller's `refused` text; an error from the request
// itself is passed on unchanged.
std::expected<void, std::string> expect_success(AgentClient& agent, ByteView request, std::string_view refused) {
  const auto answer = BQ_TRY(agent.request(request));
  if (answer.front() == kSuccess) return {};
  if (answer.front() == kFailure) return std::unexpected(std::string(refused));
  return std::unexpected(std::string("unexpected answer from the SSH agent"));
}

}  // namespace

std::expected<WipedBytes, std::string> add_identity_request(const PrivateKey& key, std::string_view comment) {
  WireWriter w;
  w.bytes().reserve(16 * 1024);  // room for any key's fields, so no copy is left behind by a regrowth
  w.raw(ByteView(&kAddIdentity, 1)).string(std::string_view(key.algorithm()));
  auto written = write_private_fields(key, w);
  // The bytes are taken before the result is checked, so fields written ahead of a failure are
  // wiped too.
  WipedBytes out{w.take()};
  if (!written) return std::unexpected(written.error());
  WireWriter tail;
  tail.string(comment);
  out.bytes.insert(out.bytes.end(), tail.bytes().begin(), tail.bytes().end());
  return out;
}

Bytes remove_identity_request(ByteView public_blob) {
  WireWriter w;
  w.raw(ByteView(&kRemoveIdentity, 1)).string(public_blob);
  return w.take();
}

std::expected<void, std::string> add_agent_identity(AgentClient& agent, const PrivateKey& key, std::string_view comment) {
  const auto request = BQ_TRY(add_identity_request(key, comment));
  return expect_success(agent, request.bytes, "the SSH agent refused the key");
}

std::expected<void, std::string> remove_agent_identity(AgentClient& agent, ByteView public_blob) {
  return expect_success(agent, remove_identity_request(public_blob), "the SSH agent does not hold that key");
}

}  // namespace bq::connection_backend
