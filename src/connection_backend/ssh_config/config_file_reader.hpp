#pragma once
// Reads SSH config files into the option set of one alias: Host blocks, first value wins, Include
// files read in place. Only reads: nothing in a config file can make it run a command.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/resolved_ssh_host.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// CanonicalizeHostname: "yes" canonicalises names reached directly, "always" proxied ones too.
enum class Canonicalize : std::uint8_t { No, Yes, Always };

// What the config files said for one alias. A single-valued option is filled by the first line that
// applies; list options collect every line (values unquoted) and are parsed during resolution.
struct SshConfigOptions {
  std::optional<std::string> host_name;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
  std::vector<std::string> identity_files;
  std::optional<bool> identities_only;
  // ProxyJump and ProxyCommand share one slot, as in ssh: the first of them wins. "none" from
  // either means a direct connection.
  std::optional<std::string> proxy_jump;
  std::vector<std::string> local_forwards;
  std::vector<std::string> remote_forwards;
  std::vector<std::string> dynamic_forwards;
  std::optional<bool> forward_agent;
  std::optional<std::uint64_t> connect_timeout;
  std::optional<std::vector<std::string>> user_known_hosts_files;
  std::optional<StrictHostKeyChecking> strict_host_key_checking;
  std::optional<std::vector<std::string>> preferred_authentications;
  std::optional<bool> password_authentication;
  std::optional<bool> pubkey_authentication;
  std::optional<bool> kbd_interactive_authentication;  // also ChallengeResponseAuthentication
  std::optional<std::uint64_t> server_alive_interval;
  std::optional<std::uint64_t> server_alive_count_max;
  std::optional<bool> clear_all_forwardings;
  std::optional<std::string> host_key_alias;  // only for %k
  std::optional<Canonicalize> canonicalize_hostname;
  std::optional<std::vector<std::string>> canonical_domains;
  std::optional<std::uint64_t> canonicalize_max_dots;
  std::optional<bool> canonicalize_fallback_local;
  std::optional<bool> exit_on_forward_failure;
};

struct FileReadError {
  std::string message;  // the system's text, or a sentence for text that is not UTF-8
  int os_error = -1;    // errno; -1 when the bytes are not UTF-8
};
// The whole file's bytes, as ssh reads them; no byte-order mark or line end is changed.
[[nodiscard]] std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path);
// The whole file, checked to be UTF-8 text (no NUL byte); no byte-order mark or line end is changed.
// A file that is not fails with a message that names it and the first line at fault.
[[nodiscard]] std::expected<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path);

// Why a file's bytes are not UTF-8 text, and the 1-based line where that shows first. UTF-16: the
// file starts with a UTF-16 byte order mark, or its first bytes alternate NUL and not NUL as UTF-16
// text does. Nul: a NUL byte elsewhere, where ssh ends that line's text (cut_lines_at_nul).
struct TextFault {
  enum class Kind : std::uint8_t { Utf16, Nul, NotUtf8 } kind;
  std::size_t line;
};
std::optional<TextFault> text_fault(std::string_view bytes);
// The bytes as ssh reads them: each line only up to its first NUL byte; the line feeds stay, so
// every line keeps its number.
std::string cut_lines_at_nul(std::string_view bytes);

// Canonical paths of the files being read right now, one per Include level; guards against cycles.
using IncludeStack = std::set<std::string>;

// Reads one file, and the files it includes, into `options`. A missing file applies nothing.
[[nodiscard]] std::expected<void, SshError> apply_config_file(const std::filesystem::path& path, std::string_view alias,
                                                const std::filesystem::path& home, SshConfigOptions& options,
                                                IncludeStack& include_stack);

// How deep Includes may nest: ssh refuses deeper nesting, and every walk of the tree stops there too.
inline constexpr int kMaxIncludeDepth = 16;

// The files one Include value names: each word tilde-expanded, made absolute under ~/.ssh, used as a
// glob; the words in the order written, the matches of each word sorted, as ssh reads them.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, SshError> expand_ssh_include(std::string_view value,
                                                                               const std::filesystem::path& home);

// The glob pattern one Include word (quotes already removed) stands for: tilde-expanded, relative
// words under ~/.ssh, every "\\" made "/".
std::string include_word_pattern(std::string_view word, const std::filesystem::path& home);

// Appends the matches of one Include word (quotes already removed) in glob order.
std::expected<void, SshError> glob_include_word(std::string_view word, const std::filesystem::path& home,
                                                std::vector<std::filesystem::path>& files);
// The same for a pattern already made (include_word_pattern).
std::expected<void, SshError> glob_include_pattern(const std::string& pattern, std::vector<std::filesystem::path>& files);

}  // namespace bq::connection_backend
