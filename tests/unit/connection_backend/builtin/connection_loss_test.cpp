// What a pane says of a connection that went away under its shell: the keep-alives the server left
// unanswered (one, several, or none sent before its silence ran out), or the connection's own error,
// in both interface languages.
#include "connection_backend/builtin/connection_loss.hpp"

#include <gtest/gtest.h>

#include "base/interface_language.hpp"

namespace bq::connection_backend {
namespace {

TEST(ConnectionLossText, SaysTheUnansweredKeepalivesOrTheConnectionsError) {
  struct Case {
    const char* name;
    HopEnd end;
    const char* english;
    const char* japanese;
  };
  const Case cases[] = {
      {"two keep-alives", {.reason = "Keepalive timeout", .by_keepalive = true, .unanswered_keepalives = 2, .keepalive_interval_seconds = 1},
       "Connection lost: the server did not answer 2 keepalives", "接続が切れました: サーバーがキープアライブに2回応答しませんでした"},
      {"one keep-alive", {.reason = "Keepalive timeout", .by_keepalive = true, .unanswered_keepalives = 1, .keepalive_interval_seconds = 15},
       "Connection lost: the server did not answer a keepalive", "接続が切れました: サーバーがキープアライブに応答しませんでした"},
      // ServerAliveCountMax 0: the connection ends after one silent interval, no keep-alive sent.
      {"none sent", {.reason = "Keepalive timeout", .by_keepalive = true, .unanswered_keepalives = 0, .keepalive_interval_seconds = 30},
       "Connection lost: the server sent nothing for 30 s", "接続が切れました: サーバーから 30 秒間応答がありませんでした"},
      // A reason that merely reads like a keep-alive's is the connection's own error.
      {"transport", {.reason = "Socket error: disconnected"}, "Connection lost: Socket error: disconnected",
       "接続が切れました: Socket error: disconnected"},
      {"keep-alive words", {.reason = "Keepalive timeout", .unanswered_keepalives = 3}, "Connection lost: Keepalive timeout",
       "接続が切れました: Keepalive timeout"},
      // The server's own disconnect text is shown as words, never as terminal controls.
      {"a disconnect that paints the screen",
       {.reason = "Received SSH_MSG_DISCONNECT: 2:\x1b]0;PWNED\a\x1b[2J\x1b[H\x1b[41mFAKE PROMPT $"},
       "Connection lost: Received SSH_MSG_DISCONNECT: 2:\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[H\\x1b[41mFAKE PROMPT $",
       "接続が切れました: Received SSH_MSG_DISCONNECT: 2:\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[H\\x1b[41mFAKE PROMPT $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const base::ScopedLanguage english(base::Language::English);
      EXPECT_EQ(connection_loss_text(c.end), c.english);
    }
    const base::ScopedLanguage japanese(base::Language::Japanese);
    EXPECT_EQ(connection_loss_text(c.end), c.japanese);
  }
}

}  // namespace
}  // namespace bq::connection_backend
