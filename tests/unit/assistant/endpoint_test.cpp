#include <gtest/gtest.h>

#include "assistant/endpoint.hpp"

namespace bq::assistant {
namespace {

TEST(Endpoint, LocalHostsLikeThePanelBadge) {
  const std::pair<std::string_view, bool> cases[] = {
      {"localhost", true},    {"::1", true},          {"127.0.0.1", true},     {"127.255.1.2", true},
      {"10.0.0.1", true},     {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.15.0.1", false},
      {"172.32.0.1", false},  {"192.168.1.1", true},  {"192.169.1.1", false},  {"8.8.8.8", false},
      {"256.0.0.1", false},   {"10.0.0", false},      {"10.0.0.1.5", false},   {"fd00::1", true},
      {"fc00::1", true},      {"fe80::1", true},      {"febf::1", true},       {"fec0::1", false},
      {"fdexample.com", false}, {"example.com", false}, {"2001:db8::1", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(is_local_host(host), local) << host;
}

TEST(Endpoint, PlainHttpOnlyToLocalHosts) {
  struct Case {
    std::string_view url;
    bool ok;
    std::string_view base_or_error;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1234/v1", true, "http://127.0.0.1:1234/v1"},
      {"http://localhost:8080/v1/", true, "http://localhost:8080/v1"},
      {"http://[fd00::5]:8000/v1", true, "http://[fd00::5]:8000/v1"},
      {"https://api.example.com/v1", true, "https://api.example.com/v1"},
      {" HTTPS://API.EXAMPLE.COM/v1 ", true, "HTTPS://API.EXAMPLE.COM/v1"},
      {"http://api.example.com/v1", false, "over plain http"},
      {"http://172.32.0.1/v1", false, "over plain http"},
      {"ftp://127.0.0.1/v1", false, "http:// or https://"},
      {"file:///etc/passwd", false, "http:// or https://"},
      {"not a url", false, "not a valid URL"},
      {"", false, "No LLM base URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto e = check_endpoint(c.url);
    ASSERT_EQ(e.has_value(), c.ok);
    if (c.ok) EXPECT_EQ(e->base, c.base_or_error);
    else EXPECT_NE(e.error().find(c.base_or_error), std::string::npos) << e.error();
  }
}

TEST(Endpoint, DisplayLeavesOutCredentialsAndQuery) {
  auto e = check_endpoint("https://user:secret@api.example.com:8443/v1?token=abc");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->display, "https://api.example.com:8443/v1");
  EXPECT_EQ(endpoint_url(*check_endpoint("http://127.0.0.1:9/v1/"), "models"), "http://127.0.0.1:9/v1/models");
}

}  // namespace
}  // namespace bq::assistant
