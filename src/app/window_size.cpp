/*
 * Picks the size the main window opens with and stores the size it last had. Both go through one
 * path lookup; a failed read ends in the fallback size, while a failed save is reported to the
 * caller.
 */
#include "app/window_size.hpp"

#include <algorithm>
#include <cmath>

#include "app/records.hpp"
#include "json/api.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"

namespace bq::app {
namespace {

std::uint32_t eighty_percent(std::uint32_t side) {
  // A side of 1366 gives 1092.8, hence 1093; a side of 0 is lifted to 1 by the clamp.
  const double v = std::round(static_cast<double>(side) * 0.8);  // std::round: half away from zero
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
}

}  // namespace

PixelSize fallback_window_size(PixelSize monitor) { return {eighty_percent(monitor.width), eighty_percent(monitor.height)}; }

PixelSize initial_window_size(PixelSize monitor) {
  auto path = window_size_path();
  if (path) {
    if (auto text = platform::read_file(*path)) {
      if (auto stored = json::from_text<WindowSizeState>(*text)) {
        // A size saved on a larger monitor fails here and gives way to the fallback.
        if (stored->width >= 1 && stored->width <= monitor.width && stored->height >= 1 && stored->height <= monitor.height) {
          return {stored->width, stored->height};
        }
      }
    }
  }
  return fallback_window_size(monitor);
}

std::expected<std::filesystem::path, std::string> window_size_path() {
  auto dir = platform::ensure_app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "window-size.json";
}

std::expected<void, std::string> save_window_size(PixelSize size) {
  // Reports success and leaves an earlier file as it was.
  if (size.width == 0 || size.height == 0) return {};
  auto path = window_size_path();
  if (!path) return std::unexpected(path.error());
  return platform::write_file_atomically(*path, json::to_text(WindowSizeState{size.width, size.height}));
}

}  // namespace bq::app
