/*
 * Checks that libssh's channel failure text is reduced to a readable reason, and passed through
 * unchanged when it does not have the expected form.
 */
#include <gtest/gtest.h>

#include "connection_backend/builtin/channel_open_failure.hpp"

namespace bq::connection_backend {
namespace {

TEST(ChannelOpenFailure, TheReasonCodeIsNamedAndTheChannelNumberLeftOut) {
  struct Case { const char* libssh; const char* reason; };
  // Codes 1 to 4 get names, and other numbers stay as "reason 99". The server's words go in
  // brackets only if there are some: "error (3) " gives just "unknown channel type".
  const Case cases[] = {
      {"Channel opening failure: channel 43 error (1) open failed", "administratively prohibited (open failed)"},
      {"Channel opening failure: channel 2 error (2) Connection refused", "connect failed (Connection refused)"},
      {"Channel opening failure: channel 7 error (3) ", "unknown channel type"},
      {"Channel opening failure: channel 7 error (4)", "resource shortage"},
      {"Channel opening failure: channel 9 error (99) odd", "reason 99 (odd)"},
      // Anything else is kept as it came.
      {"Channel opening failure: channel 9 error (x) odd", "Channel opening failure: channel 9 error (x) odd"},
      {"Socket error: disconnected", "Socket error: disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.libssh);
    EXPECT_EQ(channel_open_failure_reason(c.libssh), c.reason);
  }
}

}  // namespace
}  // namespace bq::connection_backend
