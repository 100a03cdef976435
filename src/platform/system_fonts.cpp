/*
 * Asks fontconfig for every font's family and turns the answer into a sorted list without
 * duplicates. The names are gathered as lines of one string, which a shared helper splits.
 */
#include "platform/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace bq::platform {

std::vector<std::string> installed_font_families() {
  std::string names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = (pattern != nullptr && objects != nullptr) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // Index 0 takes only the first family name of a font. The string belongs to the pattern, so
      // it is copied before the set is destroyed.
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

}  // namespace bq::platform
