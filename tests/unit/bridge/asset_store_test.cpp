// The page's content security policy: what it lets the page run and reach.
#include "bridge/asset_store.hpp"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace bq::bridge {
namespace {

// Directive name -> its sources, as the browser reads the header.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream parts(policy);
  for (std::string part; std::getline(parts, part, ';');) {
    std::stringstream words(part);
    std::string name;
    if (!(words >> name)) continue;
    auto& sources = out[name];
    for (std::string w; words >> w;) sources.push_back(w);
  }
  return out;
}

TEST(ContentSecurityPolicy, ScriptsOnlyFromThePageWithWebAssemblyButNoEval) {
  auto d = directives(content_security_policy(43210));
  EXPECT_EQ(d["script-src"], (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}));
  EXPECT_EQ(d["connect-src"], (std::vector<std::string>{"'self'", "ws://127.0.0.1:43210"}));
  EXPECT_EQ(d["default-src"], (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(d["object-src"], (std::vector<std::string>{"'none'"}));
  for (const auto& [name, sources] : d) {
    for (const auto& s : sources) {
      EXPECT_NE(s, "'unsafe-eval'") << name;
      EXPECT_NE(s, "*") << name;
    }
  }
}

}  // namespace
}  // namespace bq::bridge
