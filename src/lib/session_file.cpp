/*
 * Keeps the session as one text file in the application's configuration directory, without parsing
 * its contents. Diagnostics give only the size, and only after success.
 */
#include "lib/session_file.hpp"

#include <fmt/format.h>

#include "lib/diag.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "settings/json/writer.hpp"

namespace bq::lib {
namespace {

constexpr const char* kFileName = "session.json";

}  // namespace

// A missing directory, an unreadable file and invalid UTF-8 all give nullopt, so the caller cannot
// tell them apart.
std::optional<std::string> load_session() {
  auto dir = platform::app_config_dir();
  if (!dir) return std::nullopt;
  auto text = platform::read_file(*dir / kFileName);
  if (!text || !settings::json::is_valid_utf8(*text)) return std::nullopt;
  diag("load_session", fmt::format("Session loaded ({} bytes)", text->size()));
  return std::move(*text);
}

std::expected<void, std::string> save_session(std::string_view text) {
  auto dir = platform::ensure_app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  // A failed write returns its error before the "saved" line is printed.
  if (auto ok = platform::write_file_atomically(*dir / kFileName, text); !ok) return ok;
  diag("save_session", fmt::format("Session saved ({} bytes)", text.size()));
  return {};
}

}  // namespace bq::lib
