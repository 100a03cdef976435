// The prompt-answer commands through the real program: a failure reaches the page as the SshError
// object, a malformed answer as the argument reader's text.
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::connection_backend {
namespace {

TEST(PromptAnswers, AnswersWithoutAWaitingConnectionAreSshErrorObjects) {
  test::ServedApp app;
  test::BridgeClient page(app.port(), app.token());

  auto auth = page.call("respond_builtin_auth", {{"response", {{"request_id", 1}, {"secret", "hunter2"}}}});
  ASSERT_TRUE(auth);
  EXPECT_FALSE(auth->ok);
  EXPECT_EQ(auth->value.dump(), R"({"kind":"cancelled","message":"The authentication question has already ended"})");

  auto host_key = page.call("respond_builtin_host_key", {{"response", Json::array({2, true})}});
  ASSERT_TRUE(host_key);
  EXPECT_FALSE(host_key->ok);
  EXPECT_EQ(host_key->value.dump(), R"({"kind":"cancelled","message":"The host key question has already ended"})");

  auto malformed = page.call("respond_builtin_host_key", {{"response", {{"request_id", 3}}}});
  ASSERT_TRUE(malformed);
  EXPECT_FALSE(malformed->ok);
  EXPECT_TRUE(malformed->value.is_string()) << malformed->value.dump();

  EXPECT_EQ(app.stderr_text().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace bq::connection_backend
