#pragma once
// The one way a link leaves the program: to the desktop's default handler, for the schemes a browser
// or mail program should handle.
#include <string>
#include <string_view>

namespace bq::platform {

// True for the schemes a link may open outside: http, https, mailto, tel (any letter case).
bool is_openable_url(std::string_view url);

// Hands an openable URL, as one argument and never through a shell, to the desktop's default handler
// (or to the program named by BRISQUEL_TEST_OPENER, for tests). Does not wait; ignores failures and
// every other URL.
void open_url_external(const std::string& url);

}  // namespace bq::platform
