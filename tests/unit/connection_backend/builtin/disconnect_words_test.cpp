// The server's words in libssh's error text of a disconnect: shown as the server wrote them, but
// never as terminal controls and not at any length; texts of any other failure hold no words.
#include <gtest/gtest.h>

#include "connection_backend/builtin/server_ended_login.hpp"

namespace bq::connection_backend {
namespace {

TEST(DisconnectWords, TheServersReasonAloneMadeSafeToShow) {
  struct Case {
    const char* name;
    std::string error;
    std::optional<std::string> words;
  };
  const std::string long_reason(600, 'x');
  const Case cases[] = {
      {"sshd's MaxAuthTries", "Received SSH_MSG_DISCONNECT: 2:Too many authentication failures",
       "Too many authentication failures"},
      {"another reason code, blanks around", "Received SSH_MSG_DISCONNECT: 11: Bye for now \r\n", "Bye for now"},
      {"no reason given", "Received SSH_MSG_DISCONNECT: 11:no error", std::nullopt},
      {"an empty reason", "Received SSH_MSG_DISCONNECT: 2:", std::nullopt},
      {"terminal controls in the reason", "Received SSH_MSG_DISCONNECT: 2:go\x1b[2Jaway", "go\\x1b[2Jaway"},
      {"a reason past 512 bytes", "Received SSH_MSG_DISCONNECT: 2:" + long_reason, std::string(512, 'x') + "…"},
      {"a closed socket", "Socket error: disconnected", std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disconnect_words(c.error), c.words);
  }
}

}  // namespace
}  // namespace bq::connection_backend
