/*
 * Checks the error a user sees when a connection fails at one of three stages: the TCP connect,
 * the SSH handshake, or the channel opened through a jump host. Each stage has its own function
 * that turns a cause into a kind, a message and an optional detail. Causes that are recognised get
 * a specific message, and other library text is kept as the detail under a generic one. Messages
 * depend on the interface language, so each test fixes it first.
 */
#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "connection_backend/builtin/connect_failure.hpp"

namespace bq::connection_backend {
namespace {

TEST(ConnectFailure, EachTcpEndNamesItsCause) {
  const base::ScopedLanguage english(base::Language::English);
  // detail says whether the system's text must be kept; it is dropped where the message already
  // tells the cause, as with a refusal or a timeout.
  struct Case { TcpConnectEnd end; SshErrorKind kind; const char* message; bool detail; };
  const Case cases[] = {
      {TcpConnectEnd::Refused, SshErrorKind::Connection, "Connection refused by lab.example:2222", false},
      {TcpConnectEnd::NameNotFound, SshErrorKind::Connection, "Host name not found: lab.example", true},
      {TcpConnectEnd::Unreachable, SshErrorKind::Connection, "lab.example:2222 cannot be reached", true},
      {TcpConnectEnd::TimedOut, SshErrorKind::Connection, "SSH connection timed out", false},
      {TcpConnectEnd::Stopped, SshErrorKind::Cancelled, "The SSH connection was interrupted", false},
      {TcpConnectEnd::Failed, SshErrorKind::Connection, "Builtin SSH connection failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Every row passes the same system text, so a missing detail is the function's choice and not
    // a lack of input. Only Stopped gives the Cancelled kind.
    const auto e = tcp_connect_failure({c.end, "what the system said"}, "lab.example", 2222);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.detail.has_value(), c.detail);
    if (c.detail) {
      EXPECT_EQ(*e.detail, "what the system said");
    }
  }
}

TEST(ConnectFailure, AnAlgorithmMismatchNamesTheKindAndBothLists) {
  const base::ScopedLanguage english(base::Language::English);
  const std::string said =
      "kex error : no match for method server host key algo: server [ssh-dss], client [ssh-ed25519,rsa-sha2-512]";
  // The kind is shortened from the library's "server host key algo" to "host key", and each
  // bracketed list is taken without its brackets.
  const auto mismatch = algorithm_mismatch(said);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->kind, "host key");
  EXPECT_EQ(mismatch->server, "ssh-dss");
  EXPECT_EQ(mismatch->client, "ssh-ed25519,rsa-sha2-512");
  const auto e = handshake_failure(said);
  EXPECT_EQ(e.message, "No common host key algorithm: the client offers ssh-ed25519,rsa-sha2-512; the server offers ssh-dss");
  // The full library text stays available even though the message already names both lists.
  EXPECT_EQ(e.detail, said);
  {
    // The same text gives a Japanese message here, so the wording is chosen when the failure is
    // built.
    const base::ScopedLanguage japanese(base::Language::Japanese);
    EXPECT_EQ(handshake_failure(said).message,
              "共通のhost keyアルゴリズムがありません: クライアント ssh-ed25519,rsa-sha2-512 / サーバー ssh-dss");
  }
}

TEST(ConnectFailure, OtherHandshakeTextsStayTheLibrarysUnderTheGenericMessage) {
  const base::ScopedLanguage english(base::Language::English);
  // The last two are cut off inside a list. They must not be half parsed: without the closing
  // bracket there is no mismatch, only the generic message.
  for (const char* said : {"Socket error: disconnected", "no match for method", "no match for method kex algos: server [a",
                           "kex error : no match for method kex algos: server [a], client [b"}) {
    SCOPED_TRACE(said);
    EXPECT_FALSE(algorithm_mismatch(said));
    const auto e = handshake_failure(said);
    EXPECT_EQ(e.message, "Builtin SSH connection failed");
    EXPECT_EQ(e.detail, said);
  }
}

TEST(ConnectFailure, AJumpHostsRefusalNamesItAndTheReasonWithoutChannelNumbers) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case { const char* said; std::string message; std::optional<std::string> detail; };
  const std::string lead = "The jump host gate refused to open the channel onward: ";
  // A recognised refusal carries no detail, since the message already holds both the reason and
  // the server's words. The channel number, such as 43, appears in neither.
  const Case cases[] = {
      {"Channel opening failure: channel 43 error (1) ", lead + "administratively prohibited", std::nullopt},
      {"Channel opening failure: channel 2 error (2) Connection refused", lead + "connect failed (Connection refused)",
       std::nullopt},
      {"Channel opening failure: channel 7 error (3) unknown channel type", lead + "unknown channel type", std::nullopt},
      {"Channel opening failure: channel 7 error (4) ", lead + "resource shortage", std::nullopt},
      {"Channel opening failure: channel 9 error (77) odd", lead + "reason 77 (odd)", std::nullopt},
      // Anything else is the library's text under the generic message.
      {"Socket error: disconnected", "Cannot open a direct-tcpip channel", "Socket error: disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const auto e = direct_tcpip_failure("gate", c.said);
    EXPECT_EQ(e.kind, SshErrorKind::Connection);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.detail, c.detail);
  }
}

}  // namespace
}  // namespace bq::connection_backend
