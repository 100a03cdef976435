#include <gtest/gtest.h>

#include <cerrno>
#include <ios>

#include "base/sys_error.hpp"

namespace bq::base {
namespace {

TEST(SysError, TextsForErrnoValuesAndErrorCodes) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())), "Permission denied (os error 13)");
  // A code of another kind is its own message, without an errno number it does not have.
  const auto stream = std::make_error_code(std::io_errc::stream);
  EXPECT_EQ(os_error_text(stream), stream.message());
  EXPECT_EQ(sys_error("open", EISDIR).error(), "open: Is a directory");
}

}  // namespace
}  // namespace bq::base
