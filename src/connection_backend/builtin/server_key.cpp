#include "connection_backend/builtin/server_key.hpp"

#include <cstdlib>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "base/try.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// libssh 0.10 offers blobs only through their base64 text.
std::expected<SshKey, std::string> ssh_key_from_blob(ByteView blob) {
  WireReader r(blob);
  const auto name = BQ_TRY(r.text());
  const auto type = ssh_key_type_from_name(std::string(name).c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return std::unexpected("unsupported key type " + std::string(name));
  ssh_key key = nullptr;
  if (ssh_pki_import_pubkey_base64(base64_encode(blob).c_str(), type, &key) != SSH_OK || key == nullptr) {
    return std::unexpected("invalid SSH public key");
  }
  return SshKey(key);
}

std::expected<Bytes, std::string> ssh_key_blob(ssh_key key) {
  SshKey public_half;
  if (ssh_key_is_private(key)) {
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK || pub == nullptr) {
      return std::unexpected("the key cannot be encoded");
    }
    public_half.reset(pub);
    key = pub;
  }
  char* text = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK || text == nullptr) {
    return std::unexpected("the key cannot be encoded");
  }
  auto blob = base64_decode(text);
  ssh_string_free_char(text);
  return blob;
}

std::string ssh_key_algorithm_name(ssh_key key) {
  const char* name = ssh_key_type_to_char(ssh_key_type(key));
  return name != nullptr ? name : "unknown";
}

bool same_key_type(ssh_key a, ssh_key b) { return ssh_key_type(a) == ssh_key_type(b); }

bool same_public_key(ssh_key a, ssh_key b) {
  return same_key_type(a, b) && ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0;
}

namespace {

std::expected<SshKey, std::string> import_private(const char* text) {
  ssh_key out = nullptr;
  if (ssh_pki_import_privkey_base64(text, nullptr, nullptr, nullptr, &out) != SSH_OK || out == nullptr) {
    return std::unexpected("libssh refused the key");
  }
  return SshKey(out);
}

// libssh 0.10 reads an Ed25519 key from PKCS#8 but cannot use it afterwards; in its own format it can.
std::expected<SshKey, std::string> ed25519_to_libssh(const PrivateKey& key) {
  WipedBytes seed{Bytes(32)};
  std::size_t len = seed.bytes.size();
  if (EVP_PKEY_get_raw_private_key(key.pkey(), seed.bytes.data(), &len) != 1 || len != 32) {
    return std::unexpected("the key cannot be encoded");
  }
  WireReader blob(key.public_blob());
  (void)blob.string();
  const auto point = BQ_TRY(blob.string());
  WipedBytes both{seed.bytes};
  both.bytes.insert(both.bytes.end(), point.begin(), point.end());
  WireWriter section;
  section.u32(0).u32(0).string("ssh-ed25519").string(point).string(both.bytes).string(key.comment());
  for (std::uint8_t pad = 1; section.bytes().size() % 8 != 0; ++pad) section.bytes().push_back(pad);
  WipedBytes private_section{section.take()};
  WireWriter file;
  file.raw(as_bytes(std::string_view("openssh-key-v1\0", 15))).string("none").string("none").string("").u32(1);
  file.string(key.public_blob()).string(private_section.bytes);
  WipedBytes data{file.take()};
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64_encode(data.bytes) + "\n-----END OPENSSH PRIVATE KEY-----\n";
  auto out = import_private(text.c_str());
  wipe(text);
  return out;
}

}  // namespace

std::expected<SshKey, std::string> to_libssh_key(const PrivateKey& key) {
  if (key.algorithm() == "ssh-ed25519") return ed25519_to_libssh(key);
  // Secure-heap memory is cleared when the BIO is freed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), BIO_free);
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.pkey(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      BIO_write(bio.get(), "", 1) != 1) {
    return std::unexpected(openssl_error_text("the key cannot be encoded"));
  }
  char* pem = nullptr;
  BIO_get_mem_data(bio.get(), &pem);
  return import_private(pem);
}

}  // namespace bq::connection_backend
