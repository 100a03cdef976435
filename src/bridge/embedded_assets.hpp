#pragma once
// The built front end, gzip-compressed into the executable by scripts/embed-assets.
#include <span>
#include <string_view>

namespace bq::bridge {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index.js", ...
  std::string_view mime;
  std::span<const unsigned char> gzip;
};

std::span<const EmbeddedAsset> embedded_assets();

}  // namespace bq::bridge
