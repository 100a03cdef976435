/*
 * Pins how a requested remote path is normalised and that the built-in SFTP listing returns an
 * error when handed a null broker.
 */
#include "filer/sftp_routes.hpp"

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

TEST(SftpRoutes, RequestPaths) {
  struct Case { const char* in; const char* out; };
  // Blanks are dropped only when nothing or a lone tilde remains: "  ~  " gives ".", while "
  // ~/src" keeps both its blank and its tilde.
  const Case cases[] = {
      {"~", "."},        {"  ~  ", "."},          {"", "."},          {" \t", "."},
      {"~/src", "./src"}, {"~/", "./"},           {"/srv/www", "/srv/www"},
      {" x", " x"},      {"x ", "x "},            {"~user", "~user"}, {" ~/src", " ~/src"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_remote_path(c.in), c.out) << '"' << c.in << '"';
}

TEST(SftpRoutes, TheBuiltinRouteWithoutTheAppsBrokerFailsClearlyAndConnectsNowhere) {
  const Route route{RouteKind::BuiltinSftp, 1, "web"};
  auto builtin = builtin_sftp_list_dir(route, "~", nullptr);
  ASSERT_FALSE(builtin.has_value());
  EXPECT_NE(builtin.error().find("prompt broker"), std::string::npos) << builtin.error();
}

}  // namespace
}  // namespace bq::filer
