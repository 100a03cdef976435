#include "connection_backend/builtin/server_key.hpp"

#include <cstdlib>

#include "lib/try.hpp"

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

}  // namespace bq::connection_backend
