#pragma once
// The main window reopens at the size it last had: window-size.json holds its inner size in physical
// pixels; without a usable file the window takes 80 % of its monitor.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace bq::app {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// 80 % of each side, rounded half away from zero, at least 1.
PixelSize fallback_window_size(PixelSize monitor);

// The stored size when it is between 1 and the monitor's size on both sides, else the fallback.
PixelSize initial_window_size(PixelSize monitor);

// Writes {"width":W,"height":H}; a zero side writes nothing.
[[nodiscard]] std::expected<void, std::string> save_window_size(PixelSize size);

// window-size.json in the configuration directory, which it creates when missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> window_size_path();

}  // namespace bq::app
