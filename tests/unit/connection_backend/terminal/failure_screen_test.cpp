// What a pane's screen shows of a failure: our label, the message, the cause on a line of its own;
// what a server put into either is shown as words, never as terminal controls, while our own long
// explanations stay whole.
#include "connection_backend/terminal/failure_screen.hpp"

#include <gtest/gtest.h>

namespace bq::connection_backend {
namespace {

TEST(FailureScreen, ShowsTheMessageAndCauseAsWords) {
  struct Case {
    const char* name;
    SshError error;
    std::string screen;
  };
  const std::string long_explanation(900, 'e');
  const Case cases[] = {
      {"a message alone", SshError::make(SshErrorKind::Channel, "Cannot start the SSH shell"),
       "\r\n[Builtin SSH] Cannot start the SSH shell\r\n"},
      {"a cause that quotes the server",
       SshError::make(SshErrorKind::Channel, "Cannot start the SSH PTY",
                      "Received SSH_MSG_DISCONNECT: 2:\x1b]0;PWNED\a\x1b[2J\r\nFAKE PROMPT $"),
       "\r\n[Builtin SSH] Cannot start the SSH PTY\r\n"
       "[Builtin SSH] Received SSH_MSG_DISCONNECT: 2:\\x1b]0;PWNED\\x07\\x1b[2J\\r\\nFAKE PROMPT $\r\n"},
      {"a message that quotes the server", SshError::make(SshErrorKind::Connection, "Connection lost: \x1b[H\x9b"),
       "\r\n[Builtin SSH] Connection lost: \\x1b[H\\x9b\r\n"},
      {"our own long explanation", SshError::make(SshErrorKind::HostKeyChanged, "changed", long_explanation),
       "\r\n[Builtin SSH] changed\r\n[Builtin SSH] " + long_explanation + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_screen(c.error), c.screen);
  }
}

}  // namespace
}  // namespace bq::connection_backend
