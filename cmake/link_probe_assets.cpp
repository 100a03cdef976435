// The asset table of brisquel_link_probe: empty, since only the libraries the probe needs matter.
#include "bridge/embedded_assets.hpp"

namespace bq::bridge {
std::span<const EmbeddedAsset> embedded_assets() { return {}; }
}  // namespace bq::bridge
