#pragma once
// The small system queries of the front end: installed fonts, the WSL distribution list (here: the
// local system), and opening a link in the user's browser or mail program.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bq::app {

// Family names of the installed fonts (fontconfig), trimmed, sorted, each once. Empty on any failure.
std::vector<std::string> get_system_fonts();

// The local system is the WSL environment: one entry, the NAME of /etc/os-release.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> get_wsl_distributions(
    const std::string& os_release = "/etc/os-release");

// True for the schemes a link may open outside: http, https, mailto, tel (any letter case).
bool is_openable_url(std::string_view url);

// Hands an openable URL, as one argument and never through a shell, to the desktop's default handler
// (or to the program named by BRISQUEL_TEST_OPENER, for tests). Does not wait; ignores failures and
// every other URL.
void open_url_external(const std::string& url);

}  // namespace bq::app
