/*
 * Checks agent signatures against OpenSSL, using keys made by ssh-keygen. For each row a key file
 * is generated or reused, loaded and used to sign; the reply is split into algorithm name and
 * signature, and OpenSSL verifies it with a public key obtained apart from load_private_key. ECDSA
 * signatures are re-encoded first, as their wire form is not what OpenSSL reads. A second part
 * covers loading identities into the agent's key list.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "connection_backend/builtin/agent_keys.hpp"
#include "connection_backend/builtin/agent_sign.hpp"
#include "key_tools.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::read_file;
using test_tools::run_tool;

// The public key as OpenSSL reads it, from ssh-keygen's own export (or the raw Ed25519 point), so the
// check does not lean on our own key code.
EvpKey public_key_from_tools(const fs::path& pub, std::string_view type) {
  if (type == "ed25519") {
    const auto line = read_file(pub);
    // Takes the middle field of "type base64 comment". For "ssh-ed25519 AAAA me" the spaces are at
    // 11 and 16, so this is substr(12, 4), "AAAA".
    const auto b64 = line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
    auto blob = base64_decode(b64);
    EXPECT_TRUE(blob);
    // The blob is the length-prefixed type name followed by the length-prefixed point, so the
    // point is its last 32 bytes.
    const auto raw = ByteView(*blob).last(32);
    return EvpKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
  }
  const auto pem = run_tool({"ssh-keygen", "-e", "-m", "PKCS8", "-f", pub.string()});
  // The BIO reads pem's memory in place, so pem has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return EvpKey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// OpenSSL wants ECDSA signatures as DER; the agent sends two mpints.
Bytes ecdsa_der(ByteView wire) {
  WireReader r(wire);
  auto rr = r.string(), ss = r.string();
  EXPECT_TRUE(rr && ss);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // set0 takes over both numbers; freeing sig frees them too.
  ECDSA_SIG_set0(sig, BN_bin2bn(rr->data(), static_cast<int>(rr->size()), nullptr),
                 BN_bin2bn(ss->data(), static_cast<int>(ss->size()), nullptr));
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself, which is why OPENSSL_free releases it.
  const int len = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

struct SignCase {
  std::string_view type;
  std::vector<std::string> keygen;
  std::uint32_t flags;
  std::string_view algorithm;
  // Null for Ed25519, which hashes internally and accepts no separate digest in OpenSSL.
  const EVP_MD* (*md)();
};

TEST(AgentSign, SignaturesVerifyWithOpenSslForEveryKeyAndFlag) {
  test::TempDir dir;
  // The flags matter for RSA only: 2 asks for SHA-256, 4 for SHA-512, and with both set (6)
  // SHA-512 wins. ECDSA's digest follows its curve whatever the flags say.
  const SignCase cases[] = {
      {"ed25519", {"-t", "ed25519"}, 0, "ssh-ed25519", nullptr},
      {"ed25519", {"-t", "ed25519"}, 6, "ssh-ed25519", nullptr},
      {"ecdsa256", {"-t", "ecdsa", "-b", "256"}, 0, "ecdsa-sha2-nistp256", EVP_sha256},
      {"ecdsa384", {"-t", "ecdsa", "-b", "384"}, 4, "ecdsa-sha2-nistp384", EVP_sha384},
      {"ecdsa521", {"-t", "ecdsa", "-b", "521"}, 2, "ecdsa-sha2-nistp521", EVP_sha512},
      {"rsa", {"-t", "rsa", "-b", "2048"}, 0, "ssh-rsa", EVP_sha1},
      {"rsa", {"-t", "rsa", "-b", "2048"}, 2, "rsa-sha2-256", EVP_sha256},
      {"rsa", {"-t", "rsa", "-b", "2048"}, 4, "rsa-sha2-512", EVP_sha512},
      {"rsa", {"-t", "rsa", "-b", "2048"}, 6, "rsa-sha2-512", EVP_sha512},
  };
  const std::string_view data = "session id and userauth request";
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} flags {}", c.type, c.flags));
    const auto path = dir.path() / std::string(c.type);
    // Rows of one type share a key file, as ssh-keygen would ask before overwriting it. Rows with
    // the same type must therefore have the same keygen arguments.
    if (!fs::exists(path)) {
      std::vector<std::string> argv{"ssh-keygen", "-q", "-N", "", "-f", path.string()};
      argv.insert(argv.end(), c.keygen.begin(), c.keygen.end());
      run_tool(argv);
    }
    auto key = load_private_key(path, std::nullopt);
    ASSERT_TRUE(key) << key.error();
    auto blob = agent_sign(*key, c.flags, as_bytes(data));
    ASSERT_TRUE(blob) << blob.error();
    WireReader r(*blob);
    auto algorithm = r.text();
    auto signature = r.string();
    ASSERT_TRUE(algorithm && signature);
    EXPECT_EQ(*algorithm, c.algorithm);
    // Nothing may follow the signature in the blob.
    EXPECT_EQ(r.remaining(), 0u);
    const Bytes raw = c.type.starts_with("ecdsa") ? ecdsa_der(*signature) : Bytes(signature->begin(), signature->end());

    auto pub = public_key_from_tools(fs::path(path.string() + ".pub"), c.type);
    ASSERT_TRUE(pub);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, c.md ? c.md() : nullptr, nullptr, pub.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), raw.data(), raw.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size()), 1);
    // Another message must not verify with the same signature.
    const std::string_view other = "something else";
    // A finished verification cannot be continued, so the context is set up afresh.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, c.md ? c.md() : nullptr, nullptr, pub.get()), 1);
    // Compared with 1 because OpenSSL reports a failed check as 0 or a negative value.
    EXPECT_NE(EVP_DigestVerify(ctx.get(), raw.data(), raw.size(), reinterpret_cast<const unsigned char*>(other.data()), other.size()), 1);
  }
}

}  // namespace
}  // namespace bq::connection_backend

namespace bq::connection_backend {
namespace {

TEST(AgentIdentity, TheSameKeyLoadsOnceAndFailuresAreAuthenticationErrors) {
  test::TempDir dir;
  const auto path = dir.path() / "id";
  test_tools::run_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path.string()});
  AgentKeys agent;
  ASSERT_TRUE(load_agent_identity(agent, path, std::nullopt));
  // Loading again succeeds but adds no second entry, as the count of 1 below shows.
  ASSERT_TRUE(load_agent_identity(agent, path, std::nullopt));
  EXPECT_EQ(agent.snapshot().size(), 1u);
  auto missing = load_agent_identity(agent, dir.path() / "missing", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SshErrorKind::Authentication);
  EXPECT_EQ(missing.error().message, "秘密鍵を読み込めません");
  EXPECT_TRUE(missing.error().detail.has_value());
  // The failed load leaves the key already held in place.
  EXPECT_EQ(agent.snapshot().size(), 1u);
}

}  // namespace
}  // namespace bq::connection_backend
