#include "filer/sftp_routes.hpp"

#include "filer/text.hpp"

namespace bq::filer {

std::string normalize_remote_path(std::string_view path) {
  const auto trimmed = trim_white_space(path);
  if (trimmed.empty() || trimmed == "~") return ".";
  if (path.starts_with("~/")) return "." + std::string(path.substr(1));
  return std::string(path);
}

std::unexpected<std::string> builtin_sftp_unavailable() {
  return std::unexpected(std::string("The built-in SFTP route is not available in this build: choose another file transfer backend"));
}

std::unexpected<std::string> external_sftp_unavailable() {
  return std::unexpected(std::string("The external SFTP route is not available in this build: choose another file transfer backend"));
}

std::expected<DirListing, std::string> builtin_sftp_list_dir(const Route&, const std::string&, lib::CallContext*) {
  return builtin_sftp_unavailable();
}

std::expected<DirListing, std::string> external_sftp_list_dir(const Route&, const std::string&, lib::CallContext*) {
  return external_sftp_unavailable();
}

void forget_external_sftp_connection(std::uint32_t) {
  // No external SFTP connection is ever kept yet, so there is nothing to drop.
}

}  // namespace bq::filer
