/*
 * Keeps one text in the configuration directory without parsing it. Loading turns every failure
 * into an empty result, while saving hands the error text back to its caller.
 */
#include "app/session_file.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/utf8.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"

namespace bq::app {
namespace {

constexpr const char* kFileName = "session.json";

}  // namespace

std::optional<std::string> load_session() {
  auto dir = platform::app_config_dir();
  if (!dir) return std::nullopt;
  auto text = platform::read_file(*dir / kFileName);
  // Invalid UTF-8 looks the same to the caller as an absent file; the file itself stays on disk.
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  base::diag("load_session", fmt::format("Session loaded ({} bytes)", text->size()));
  return std::move(*text);
}

std::expected<void, std::string> save_session(std::string_view text) {
  auto dir = platform::ensure_app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto ok = platform::write_file_atomically(*dir / kFileName, text); !ok) return ok;
  base::diag("save_session", fmt::format("Session saved ({} bytes)", text.size()));
  return {};
}

}  // namespace bq::app
