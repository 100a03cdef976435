#pragma once
// Keys as libssh holds them: server host keys parsed from and written to SSH blobs, compared, named;
// and our loaded private keys handed to libssh for public-key authentication.
#include <expected>
#include <memory>
#include <string>
#include <type_traits>

#include <libssh/libssh.h>

#include "base/unique_with.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/builtin/ssh_wire.hpp"

namespace bq::connection_backend {

using SshKey = base::UniqueWith<std::remove_pointer_t<ssh_key>, ssh_key_free>;

[[nodiscard]] std::expected<SshKey, std::string> ssh_key_from_blob(ByteView blob);
[[nodiscard]] std::expected<Bytes, std::string> ssh_key_blob(ssh_key key);
// "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" (whatever hash the server signed with).
std::string ssh_key_algorithm_name(ssh_key key);
// Same type (every RSA hash counts as one) and the same public key.
bool same_public_key(ssh_key a, ssh_key b);
bool same_key_type(ssh_key a, ssh_key b);

// The same key as a libssh private key (through PKCS#8 in memory that is wiped after use).
[[nodiscard]] std::expected<SshKey, std::string> to_libssh_key(const PrivateKey& key);

}  // namespace bq::connection_backend
