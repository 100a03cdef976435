/*
 * Checks which URL schemes count as openable and that the installed font families arrive sorted
 * and non-empty.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system_fonts.hpp"
#include "platform/url_opener.hpp"

namespace bq::platform {
namespace {

TEST(UrlOpener, OpenableSchemes) {
  // The upper-case HTTPS entry pins that the scheme is matched without regard to case.
  for (const char* ok : {"http://a", "HTTPS://a/b?c=d&e", "mailto:a@b", "tel:+1"}) EXPECT_TRUE(is_openable_url(ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "", "ftp://x", "/usr/bin/xterm", "brisquel://app/"}) {
    EXPECT_FALSE(is_openable_url(no)) << no;
  }
}

TEST(SystemFonts, FontsComeFromFontconfig) {
  const auto fonts = installed_font_families();
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
  // DejaVu Sans must be installed on the machine running this.
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "DejaVu Sans"), fonts.end());
}

}  // namespace
}  // namespace bq::platform
