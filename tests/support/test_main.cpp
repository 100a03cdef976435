#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "platform/process_exit.hpp"
#include "support/test_env.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may touch the real user's files: point every per-user location at a scratch tree.
  bq::test::isolate_user_dirs();
  // As in the program: a peer or child that went away is an error return, never a death.
  bq::platform::ignore_sigpipe();
  // The suites check the backend's texts in their Japanese form; a test of the English form switches
  // with base::ScopedLanguage, and the message table's own test covers both forms of every text.
  bq::base::set_interface_language(bq::base::Language::Japanese);
  return RUN_ALL_TESTS();
}
