#pragma once
#include <string>
#include <vector>

namespace bq::platform {
// Family names of the installed fonts (fontconfig), trimmed, sorted, each once. Empty on any failure.
std::vector<std::string> installed_font_families();
}  // namespace bq::platform
