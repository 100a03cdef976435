// The paths a drop from the desktop hands to the page: local files only, exactly as named.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/window_drops.hpp"

namespace bq::bridge {
namespace {

// An empty paths vector means the whole list must yield nothing; otherwise the order must match
// the list's own order.
struct UriListCase {
  const char* name;
  const char* uri_list;
  std::vector<std::string> paths;
};

// Each entry is judged on its own, so /bad%zz is dropped while /good after it still comes through.
// Escapes are decoded with no shell quoting added: %24 becomes a plain $ and %0A a real newline
// inside the name. A %00 drops the entry whole instead of cutting it to /a.
const UriListCase kCases[] = {
    {"one file", "file:///home/me/a.txt\r\n", {"/home/me/a.txt"}},
    {"several, CRLF and LF", "file:///a\r\nfile:///b\nfile:///c", {"/a", "/b", "/c"}},
    {"percent-escaped names stay whole",
     "file:///tmp/with%20space/%24(touch%20pwned)%0Aline/-rf%27q%27\r\n",
     {"/tmp/with space/$(touch pwned)\nline/-rf'q'"}},
    {"localhost is this machine", "file://localhost/etc/hostname\r\n", {"/etc/hostname"}},
    {"another host is left out", "file://elsewhere/etc/passwd\r\nfile:///ok\r\n", {"/ok"}},
    {"other schemes are left out", "http://example.com/x\r\nsmb://share/y\r\nfile:///z\r\n", {"/z"}},
    {"comments and blank lines", "# from a file manager\r\n\r\nfile:///a\r\n", {"/a"}},
    {"a bad escape is left out", "file:///bad%zz\r\nfile:///good\r\n", {"/good"}},
    {"a NUL escape is left out", "file:///a%00b\r\n", {}},
    {"not a URI at all", "/home/me/a.txt\r\n", {}},
    {"nothing", "", {}},
};

// The trace names the failing row, and EXPECT lets the remaining rows run.
TEST(WindowDrops, UriListGivesLocalPathsOnly) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(local_paths_from_uri_list(c.uri_list), c.paths);
  }
}

}  // namespace
}  // namespace bq::bridge
