#include "app/system_queries.hpp"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/diag.hpp"
#include "base/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/home.hpp"
#include "platform/spawn.hpp"

namespace bq::app {

std::vector<std::string> get_system_fonts() {
  std::string names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = (pattern != nullptr && objects != nullptr) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
        names += reinterpret_cast<const char*>(family);
        names += '\n';
      }
    }
    FcFontSetDestroy(fonts);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  auto list = base::collect_output_lines(names);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

std::expected<std::vector<std::string>, std::string> get_wsl_distributions(const std::string& os_release) {
  auto text = platform::read_file(os_release);
  if (!text) return std::unexpected("Failed to execute wsl command: " + text.error());
  for (const auto& line : base::collect_output_lines(*text)) {
    if (!line.starts_with("NAME=")) continue;
    std::string name = line.substr(5);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) return std::vector<std::string>{name};
  }
  return std::unexpected(std::string("WSL command failed"));
}

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void open_url_external(const std::string& url) {
  if (!is_openable_url(url)) {
    base::diag("open_url_external", "refused: not an http, https, mailto or tel address");
    return;
  }
  if (const char* opener = std::getenv("BRISQUEL_TEST_OPENER"); opener != nullptr && *opener != '\0') {
    platform::SpawnOptions options;
    options.argv = {opener, url};
    options.stdout_mode = platform::Stdio::Null;
    options.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(options);
    if (!child) return;
    // Not waited for here; a helper thread reaps it so no zombie is left.
    std::thread([process = std::move(child->process)]() mutable {
      try {
        process.reap();
      } catch (...) {
      }
    }).detach();
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) && error != nullptr) g_error_free(error);
}

}  // namespace bq::app
