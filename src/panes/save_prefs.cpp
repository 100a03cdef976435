/*
 * Keeps the folder last used for saving logs in a small JSON file in the app's config directory.
 * Loading gives none at the first check that fails, and writing replaces the file atomically and
 * ignores the result, so both are best effort.
 */
#include "panes/save_prefs.hpp"

#include "base/json.hpp"
#include "base/json_parse.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"

namespace bq::panes {
namespace {
constexpr const char* kFileName = "save_prefs.json";
}

std::optional<std::string> load_save_prefs() {
  auto dir = platform::app_config_dir();
  if (!dir) return std::nullopt;
  auto text = platform::read_file(*dir / kFileName);
  if (!text) return std::nullopt;
  const auto prefs = base::parse_json_within_depth(*text);
  if (!prefs.is_object()) return std::nullopt;
  const auto it = prefs.find("last_save_dir");
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  std::error_code ec;
  auto path = it->get<std::string>();
  // With ec, a failed lookup, such as for a removed folder, gives false instead of throwing.
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return path;
}

void write_save_prefs(const std::filesystem::path& dir) {
  auto config = platform::ensure_app_config_dir();
  if (!config) return;
  json::TextWriter w;
  w.begin_object();
  w.key("last_save_dir");
  w.string(dir.string());  // bytes that are not UTF-8 become U+FFFD
  w.end_object();
  (void)platform::write_file_atomically(*config / kFileName, w.text());
}

}  // namespace bq::panes
