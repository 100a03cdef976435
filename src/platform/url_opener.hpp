#pragma once
// The ways something leaves the program for the desktop's default handler: a link of the schemes a
// browser or mail program should handle, and a local file for the program of its type.
#include <string>
#include <string_view>

namespace bq::platform {

// True for the schemes a link may open outside: http, https, mailto, tel (any letter case).
bool is_openable_url(std::string_view url);

// Hands an openable URL, as one argument and never through a shell, to the desktop's default handler
// (or to the program named by BRISQUEL_TEST_OPENER, for tests). Does not wait; ignores failures and
// every other URL.
void open_url_external(const std::string& url);

// Hands a local file, as its file:// address and never through a shell, to the program the desktop
// has for its type (or its path, as one argument, to BRISQUEL_TEST_OPENER). Does not wait; ignores
// failures. The caller decides which files may be opened: nothing here runs the file itself.
void open_local_file(const std::string& path);

}  // namespace bq::platform
