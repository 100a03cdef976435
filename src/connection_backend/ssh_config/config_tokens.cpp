#include "connection_backend/ssh_config/config_tokens.hpp"

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"

namespace bq::connection_backend {

std::string expand_ssh_tokens(std::string_view text, const TokenContext& context) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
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

std::filesystem::path expand_home_path(std::string_view text, const std::filesystem::path& home) {
  const auto value = base::trim_white_space(text);
  if (value == "~") return home;
  if (value.starts_with("~/") || value.starts_with("~\\")) return home / value.substr(2);
  return std::filesystem::path(value);
}

}  // namespace bq::connection_backend
