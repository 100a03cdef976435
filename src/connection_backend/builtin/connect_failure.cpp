/*
 * Turns the raw outcome of a failed TCP connect, handshake or jump-host channel into an SshError
 * with a message for the user. The handshake and channel paths search libssh's English error text
 * for a known wording; when it is not found, they fall back to a general error that carries the
 * text unchanged. A change in the library's wording therefore costs only the clearer message, not
 * the error itself. The functions keep no state and copy what they take from the text they are
 * given.
 */
#include "connection_backend/builtin/connect_failure.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "connection_backend/builtin/channel_open_failure.hpp"

namespace bq::connection_backend {
namespace {

using base::Msg;
using base::text;

// The library names the kinds by its own descriptions; the user reads the usual words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKindNames{{
    {"kex algos", "key exchange"},
    {"server host key algo", "host key"},
    {"encryption client->server", "cipher (client to server)"},
    {"encryption server->client", "cipher (server to client)"},
    {"mac algo client->server", "MAC (client to server)"},
    {"mac algo server->client", "MAC (server to client)"},
    {"compression algo client->server", "compression (client to server)"},
    {"compression algo server->client", "compression (server to client)"},
    {"languages client->server", "language (client to server)"},
    {"languages server->client", "language (server to client)"},
}};

std::string kind_name(std::string_view description) {
  for (const auto& [library, shown] : kKindNames)
    if (library == description) return std::string(shown);
  // An unknown kind is shown in the library's own words, so a new kind still gives a usable
  // message.
  return std::string(description);
}

// The text between `open` and the next `close` after `from`; npos-safe.
std::optional<std::string_view> between(std::string_view text, std::size_t from, std::string_view open,
                                        std::string_view close, std::size_t& end) {
  const auto start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto first = start + open.size();
  const auto stop = text.find(close, first);
  if (stop == std::string_view::npos) return std::nullopt;
  // Set only on success, to the position just past `close`, so that the next search can go on from
  // there.
  end = stop + close.size();
  return text.substr(first, stop - first);
}

}  // namespace

SshError direct_tcpip_failure(std::string_view jump_host, std::string_view library_error) {
  const auto reason = refused_open_reason(library_error);
  // Without a recognised reason the library's text goes along as the detail; with one, the message
  // already holds the reason and no detail is added.
  if (!reason) return SshError::make(SshErrorKind::Connection, text(Msg::DirectTcpipFailed), std::string(library_error));
  return SshError::make(SshErrorKind::Connection, text(Msg::DirectTcpipRefused, jump_host, *reason));
}

SshError tcp_connect_failure(const TcpConnectError& error, std::string_view host, std::uint16_t port) {
  // There is no default label: Failed leaves the switch for the general conversion below, as would
  // a value without a case. Refused and TimedOut drop error.text, while NameNotFound and
  // Unreachable keep it as the detail.
  switch (error.end) {
    case TcpConnectEnd::Refused:
      return SshError::make(SshErrorKind::Connection, text(Msg::ConnectionRefused, host, port));
    case TcpConnectEnd::NameNotFound:
      return SshError::make(SshErrorKind::Connection, text(Msg::HostNameNotFound, host), error.text);
    case TcpConnectEnd::Unreachable:
      return SshError::make(SshErrorKind::Connection, text(Msg::NetworkUnreachable, host, port), error.text);
    case TcpConnectEnd::TimedOut:
      return SshError::make(SshErrorKind::Connection, text(Msg::ConnectionTimedOut));
    case TcpConnectEnd::Stopped:
      return SshError::make(SshErrorKind::Cancelled, text(Msg::ConnectionInterrupted));
    case TcpConnectEnd::Failed: break;
  }
  return to_ssh_error(error.text);
}

// libssh words it "kex error : no match for method <kind>: server [<list>], client [<list>]".
std::optional<AlgorithmMismatch> algorithm_mismatch(std::string_view library_error) {
  constexpr std::string_view kLead = "no match for method ";
  const auto lead = library_error.find(kLead);
  if (lead == std::string_view::npos) return std::nullopt;
  const auto kind_start = lead + kLead.size();
  // The search takes in the colon and the bracket because a kind may itself contain the word, as
  // in "server host key algo".
  const auto colon = library_error.find(": server [", kind_start);
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t end = 0;
  const auto server = between(library_error, colon, "server [", "]", end);
  if (!server) return std::nullopt;
  // Starts where the server's list ended, so the order server, then client is required. Empty
  // brackets give an empty list, not a failure.
  const auto client = between(library_error, end, "client [", "]", end);
  if (!client) return std::nullopt;
  // For "no match for method mac algo client->server: server [hmac-md5], client [hmac-sha2-256]"
  // the kind becomes "MAC (client to server)", server "hmac-md5" and client "hmac-sha2-256".
  return AlgorithmMismatch{kind_name(library_error.substr(kind_start, colon - kind_start)), std::string(*server),
                           std::string(*client)};
}

SshError handshake_failure(std::string_view library_error) {
  if (const auto mismatch = algorithm_mismatch(library_error)) {
    // The client's list goes into the message before the server's, the reverse of the order in the
    // library's text; the arguments must match the message's placeholders.
    return SshError::make(SshErrorKind::Connection,
                          text(Msg::NoCommonAlgorithm, mismatch->kind, mismatch->client, mismatch->server),
                          std::string(library_error));
  }
  return to_ssh_error(library_error);
}

}  // namespace bq::connection_backend
