/*
 * Expands percent tokens, environment variables and a leading tilde in config values, using a
 * TokenContext that the caller fills. One left-to-right pass in expand serves both the plain token
 * form and the path form; the token set and the environment flag make the difference.
 * fill_local_tokens has to run before an expansion that uses the local host, local user or uid,
 * since expand reads those fields as they stand.
 */
#include "connection_backend/ssh_config/config_tokens.hpp"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <optional>

#include <openssl/evp.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

SshError variable_error(std::string_view message, std::string_view text) {
  return SshError{SshErrorKind::InvalidTarget, std::string(message), std::string(text)};
}

// The hex SHA-1 of %l%h%p%r, which ssh offers as %C so a path names one connection in few letters.
std::string connection_hash(const TokenContext& context) {
  // The parts join without separators: local host laptop, host web, port 22 and user ann hash as
  // "laptopweb22ann".
  const auto text = context.local_host + context.host + std::to_string(context.port) + context.user;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // If the digest fails, the token stays in the text as written. On success only the first size
  // bytes count: 20 for SHA-1, giving 40 hex digits.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) return "%C";
  return fmt::format("{:02x}", fmt::join(digest.begin(), digest.begin() + size, ""));
}

bool in_set(char token, TokenSet set) {
  switch (set) {
    case TokenSet::HostName: return token == 'h';
    case TokenSet::Jump: return token == 'h' || token == 'n' || token == 'p' || token == 'r';
    case TokenSet::Path: return std::string_view("CdhikLlnpru").find(token) != std::string_view::npos;
  }
  return false;
}

// Gives "web" for "web.example.org"; a name without a dot comes back whole, because substr accepts
// npos as the length.
std::string_view short_host(std::string_view host) { return host.substr(0, host.find('.')); }

// The tokens of `set`; ${NAME} too when `environment` is set. `error` is filled on a bad variable.
std::string expand(std::string_view text, const TokenContext& context, TokenSet set, bool environment,
                   std::optional<SshError>& error) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (environment && text.substr(at).starts_with("${")) {
      const auto close = text.find('}', at + 2);
      const auto name = close == std::string_view::npos ? std::string_view() : text.substr(at + 2, close - at - 2);
      // An unclosed "${" also yields an empty name, so it fails the same way as "${}".
      if (name.empty()) {
        error = variable_error(base::text(base::Msg::ConfigBadVariable), text);
        return out;
      }
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr) {
        error = variable_error(base::text(base::Msg::ConfigUnsetVariable, name), text);
        return out;
      }
      // The variable's value is appended without another scan, so a "%h" inside it stays literal.
      // A variable set to an empty string adds nothing and is no error.
      out += value;
      // Stops on the closing brace; the loop's own increment then steps past it.
      at = close;
      continue;
    }
    // A lone "%" at the very end has no token letter after it and is kept.
    if (text[at] != '%' || at + 1 == text.size()) {
      out += text[at];
      continue;
    }
    const char token = text[++at];
    if (token == '%') {
      out += '%';
      continue;
    }
    // Tokens outside the set stay as written instead of failing: with TokenSet::HostName and host
    // web, "%p.%h" becomes "%p.web".
    if (!in_set(token, set)) {
      out += '%';
      out += token;
      continue;
    }
    switch (token) {
      case 'C': out += connection_hash(context); break;
      case 'd': out += context.home; break;
      case 'h': out += context.host; break;
      case 'i': out += context.uid; break;
      case 'k': out += context.key_alias; break;
      case 'L': out += short_host(context.local_host); break;
      case 'l': out += context.local_host; break;
      case 'n': out += context.alias; break;
      case 'p': out += std::to_string(context.port); break;
      case 'r': out += context.user; break;
      case 'u': out += context.local_user; break;
      default: break;
    }
  }
  return out;
}

}  // namespace

void fill_local_tokens(TokenContext& context, std::string_view local_user) {
  context.local_user = std::string(local_user);
  context.uid = std::to_string(::getuid());
  // The zeroed buffer is one byte longer than the size passed to gethostname, so the name is
  // terminated even if it fills the space. On failure local_host keeps its earlier value.
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) == 0) context.local_host = name.data();
}

std::string expand_ssh_tokens(std::string_view text, const TokenContext& context, TokenSet set) {
  // Only the environment branch sets an error, and it is switched off here, so there is nothing to
  // report.
  std::optional<SshError> never;
  return expand(text, context, set, false, never);
}

std::expected<std::filesystem::path, SshError> expand_config_path(std::string_view text, const TokenContext& context,
                                                                  const std::filesystem::path& home) {
  // The tilde first and the rest after it, so a "%" or "${" in the home directory stays as it is.
  const auto value = base::trim_white_space(text);
  std::string_view rest = value;
  std::filesystem::path prefix;
  if (value == "~") return home;
  if (value.starts_with("~/") || value.starts_with("~\\")) {
    prefix = home;
    rest.remove_prefix(2);
  }
  std::optional<SshError> error;
  auto expanded = expand(rest, context, TokenSet::Path, true, error);
  if (error) {
    error->detail = std::string(value);  // the whole value as written, tilde included
    return std::unexpected(std::move(*error));
  }
  return prefix.empty() ? std::filesystem::path(expanded) : prefix / expanded;
}

// Handles the tilde alone: percent tokens and "${" stay literal, and so does a form such as
// "~bob/key", which names another user's home.
std::filesystem::path expand_home_path(std::string_view text, const std::filesystem::path& home) {
  const auto value = base::trim_white_space(text);
  if (value == "~") return home;
  if (value.starts_with("~/") || value.starts_with("~\\")) return home / value.substr(2);
  return std::filesystem::path(value);
}

}  // namespace bq::connection_backend
