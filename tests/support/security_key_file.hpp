#pragma once
// A security-key key file (type sk-ssh-ed25519@openssh.com, unencrypted), laid out as ssh-keygen
// writes one for a hardware authenticator, with its ".pub" beside it: no authenticator is needed to
// make one, and none can sign with it. The built-in client must recognise and pass over such files.
#include <filesystem>

namespace bq::test {

void write_security_key_file(const std::filesystem::path& path);

}  // namespace bq::test
