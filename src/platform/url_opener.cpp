#include "platform/url_opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/diag.hpp"
#include "platform/spawn.hpp"

namespace bq::platform {
namespace {

// A test's opener records its argument and leaves at once; one that is still running after this is
// ended with its group, so no opener outlives the call and no zombie is left.
constexpr std::chrono::seconds kTestOpenerLimit{5};

// The program named by BRISQUEL_TEST_OPENER gets `argument` alone, instead of the desktop; false when
// none is named.
bool launch_test_opener(const std::string& argument) {
  const char* opener = std::getenv("BRISQUEL_TEST_OPENER");
  if (opener == nullptr || *opener == '\0') return false;
  SpawnOptions options;
  options.argv = {opener, argument};
  options.stdout_mode = Stdio::Null;
  options.stderr_mode = Stdio::Null;
  auto child = spawn(options);
  if (!child) return true;
  (void)child->process.wait_for(kTestOpenerLimit);  // the child's destructor ends one still running
  return true;
}

}  // namespace

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void open_url_external(const std::string& url) {
  if (!is_openable_url(url)) {
    base::diag("open_url_external", "refused: not an http, https, mailto or tel address");
    return;
  }
  if (launch_test_opener(url)) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) && error != nullptr) g_error_free(error);
}

void open_local_file(const std::string& path) {
  if (launch_test_opener(path)) return;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    return;
  }
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error) && error != nullptr) g_error_free(error);
  g_free(uri);
}

}  // namespace bq::platform
