#pragma once
// What a key file says of itself before any pass phrase is asked: whether it can be used here at all
// (a file that is no key, or a key of a type the built-in client does not sign with), whether a pass
// phrase protects it, and its public key where the file, or its ".pub" beside it, shows it in clear.
#include <filesystem>
#include <optional>
#include <string>

#include "connection_backend/builtin/ssh_wire.hpp"

namespace bq::connection_backend {

struct KeyFileProbe {
  // Why the file can never be used, whatever the pass phrase, as the one line the user is shown (it
  // names the file): not a key ("invalid format"), a key of a type we do not sign with ("unsupported
  // key type ssh-dss"), a PuTTY key of another format version, a directory ("Is a directory").
  // Nothing when it may be usable.
  std::optional<std::string> unusable;
  bool encrypted = false;
  std::optional<Bytes> public_blob;
};

// A file that cannot be read probes as nothing known: loading it then says why.
[[nodiscard]] KeyFileProbe probe_key_file(const std::filesystem::path& path);

// The key types the built-in client loads and signs with.
[[nodiscard]] bool usable_key_type(std::string_view type);

}  // namespace bq::connection_backend
