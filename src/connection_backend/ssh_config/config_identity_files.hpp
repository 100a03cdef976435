#pragma once
// Which key files the config's IdentityFile lines name, and for which hosts: a read-only scan of the
// Host lines of ~/.ssh/config and its Include files, each concrete alias then resolved the way a
// connection resolves it. Paths come in the resolver's form (tilde and %-tokens expanded), so they
// compare equal to a host's IdentityFile paths however either was written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::connection_backend {

// The aliases of Host lines that name one host (no "*", "?" or "!"), in the order ssh reads the files,
// each once. Files that cannot be read are passed over.
std::vector<std::string> config_host_aliases(const std::filesystem::path& config_path, const std::filesystem::path& home);

struct ConfigIdentityFile {
  std::filesystem::path path;
  std::vector<std::string> hosts;  // aliases whose IdentityFile lines name it, in config order
};

// Every key file that an IdentityFile line names for some alias, in first-use order. Aliases that do
// not resolve (a broken line, a ProxyJump cycle) and the default keys of hosts without IdentityFile
// lines count for nothing.
std::vector<ConfigIdentityFile> config_identity_files(const std::filesystem::path& home, std::string_view os_user);

}  // namespace bq::connection_backend
