#include <gtest/gtest.h>

#include "support/test_env.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may touch the real user's files: point every per-user location at a scratch tree.
  bq::test::isolate_user_dirs();
  return RUN_ALL_TESTS();
}
