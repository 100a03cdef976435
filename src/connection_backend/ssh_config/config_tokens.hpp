#pragma once
// %-tokens and the leading tilde of SSH config values.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// What the tokens stand for.
struct TokenContext {
  std::string home;        // %d
  std::string host;        // %h
  std::string alias;       // %n
  std::string user;        // %r, the remote user
  std::uint16_t port = 0;  // %p
  std::string local_user;  // %u
  std::string key_alias;   // %k: HostKeyAlias, else the alias
  std::string local_host;  // %l; %L is its part before the first "."
  std::string uid;         // %i
};

// This machine's side of the tokens (%u %l %L %i), as ssh fills them.
void fill_local_tokens(TokenContext& context, std::string_view local_user);

// Which tokens a keyword takes, as ssh defines it: HostName only %h, ProxyJump %h %n %p %r, the
// file paths (IdentityFile, UserKnownHostsFile) all of %C %d %h %i %k %L %l %n %p %r %u. %C is the
// hex SHA-1 of %l%h%p%r. %% is "%" in every set.
enum class TokenSet { HostName, Jump, Path };

// Expands the tokens of `set`. A "%" before any other character stays with that character, and a
// trailing "%" stays. Cannot fail.
std::string expand_ssh_tokens(std::string_view text, const TokenContext& context, TokenSet set = TokenSet::Jump);

// A path value of IdentityFile or UserKnownHostsFile, expanded as ssh expands it when it loads the
// file: the leading tilde, then %-tokens and ${NAME} environment variables in one pass (a
// variable's value is taken as it is). An unset variable, "${}" or a "${" without "}" is an error,
// as in ssh; the detail is the value as written.
[[nodiscard]] std::expected<std::filesystem::path, SshError> expand_config_path(std::string_view text,
                                                                              const TokenContext& context,
                                                                              const std::filesystem::path& home);

// Takes a value whose quotes the word reader already removed (a quote left in it is part of the
// name). Trims the text, then turns "~" into the home directory and "~/rest" or "~\rest" into
// the home directory joined with rest. Anything else, relative paths and "~user" included, is kept.
std::filesystem::path expand_home_path(std::string_view text, const std::filesystem::path& home);

}  // namespace bq::connection_backend
