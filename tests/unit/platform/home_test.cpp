#include <gtest/gtest.h>

#include "platform/home.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

using test::ScopedEnv;

TEST(ExpandTilde, Cases) {
  ScopedEnv home("HOME", "/home/ann");
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"", ""},
      {"~", "/home/ann"},
      {"~/", "/home/ann/"},
      {"~/.ssh/id_ed25519", "/home/ann/.ssh/id_ed25519"},
      {"~bob/x", "~bob/x"},          // another user's home is never looked up
      {"/abs/~/x", "/abs/~/x"},      // only a leading tilde counts
      {"rel/path", "rel/path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = expand_tilde(c.in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.out);
  }
}

TEST(HomeDir, RelativeHomeFallsBackToPasswd) {
  ScopedEnv home("HOME", "not/absolute");
  auto got = get_user_home_dir();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->front(), '/');
}

TEST(OsUsername, OrderAndEmptyValue) {
  {
    ScopedEnv user("USER", "alice");
    ScopedEnv name("USERNAME", "bob");
    EXPECT_EQ(get_os_username(), "alice");
  }
  {
    ScopedEnv user("USER", nullptr);
    ScopedEnv name("USERNAME", "bob");
    EXPECT_EQ(get_os_username(), "bob");
  }
  {
    ScopedEnv user("USER", "");
    EXPECT_EQ(get_os_username(), "");  // set but empty is an answer, not a fall-through
  }
  {
    ScopedEnv user("USER", "bad\xff");
    ScopedEnv name("USERNAME", nullptr);
    EXPECT_NE(get_os_username(), "bad\xff");  // not valid UTF-8 counts as unset
  }
}

}  // namespace
}  // namespace bq::platform
