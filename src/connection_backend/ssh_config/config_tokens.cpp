#include "connection_backend/ssh_config/config_tokens.hpp"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

SshError variable_error(std::string_view message, std::string_view text) {
  return SshError{SshErrorKind::InvalidTarget, std::string(message), std::string(text)};
}

// %-tokens always; ${NAME} too when `environment` is set. `error` is filled on a bad variable.
std::string expand(std::string_view text, const TokenContext& context, bool environment,
                   std::optional<SshError>& error) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (environment && text.substr(at).starts_with("${")) {
      const auto close = text.find('}', at + 2);
      const auto name = close == std::string_view::npos ? std::string_view() : text.substr(at + 2, close - at - 2);
      if (name.empty()) {
        error = variable_error(base::text(base::Msg::ConfigBadVariable), text);
        return out;
      }
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr) {
        error = variable_error(base::text(base::Msg::ConfigUnsetVariable, name), text);
        return out;
      }
      out += value;
      at = close;
      continue;
    }
    if (text[at] != '%' || at + 1 == text.size()) {
      out += text[at];
      continue;
    }
    const char token = text[++at];
    switch (token) {
      case 'd': out += context.home; break;
      case 'h': out += context.host; break;
      case 'n': out += context.alias; break;
      case 'p': out += std::to_string(context.port); break;
      case 'r': out += context.user; break;
      case '%': out += '%'; break;
      default:
        out += '%';
        out += token;
    }
  }
  return out;
}

}  // namespace

std::string expand_ssh_tokens(std::string_view text, const TokenContext& context) {
  std::optional<SshError> never;
  return expand(text, context, false, never);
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
  auto expanded = expand(rest, context, true, error);
  if (error) {
    error->detail = std::string(value);  // the whole value as written, tilde included
    return std::unexpected(std::move(*error));
  }
  return prefix.empty() ? std::filesystem::path(expanded) : prefix / expanded;
}

std::filesystem::path expand_home_path(std::string_view text, const std::filesystem::path& home) {
  const auto value = base::trim_white_space(text);
  if (value == "~") return home;
  if (value.starts_with("~/") || value.starts_with("~\\")) return home / value.substr(2);
  return std::filesystem::path(value);
}

}  // namespace bq::connection_backend
