#include "connection_backend/builtin/connection_loss.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/one_line.hpp"

namespace bq::connection_backend {

namespace {

// The first hop, in route order, whose connection has ended.
std::optional<HopEnd> first_end(BuiltinConnection& connection) {
  std::vector<BuiltinConnection*> hops;
  for (auto* hop = &connection; hop != nullptr; hop = hop->previous_hop()) hops.push_back(hop);
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    if (auto end = (*it)->worker().end()) return end;
  }
  return std::nullopt;
}

}  // namespace

std::string connection_loss_text(const HopEnd& end) {
  using base::Msg;
  // The reason may hold the server's own words (its disconnect): shown, never obeyed, and cut.
  if (!end.by_keepalive) return base::text(Msg::ConnectionLost, base::shown_words(end.reason));
  if (end.unanswered_keepalives == 0) return base::text(Msg::ConnectionLostSilent, end.keepalive_interval_seconds);
  if (end.unanswered_keepalives == 1) return base::text(Msg::ConnectionLostKeepalive);
  return base::text(Msg::ConnectionLostKeepalives, end.unanswered_keepalives);
}

SshError connection_loss(BuiltinConnection& connection) {
  auto end = first_end(connection);
  if (!end) {
    // A relay can see the session fail before the worker's turn records the end: a job runs after it.
    auto last_error = connection.worker().call([](ssh_session session) { return libssh_error_text(session); });
    end = first_end(connection);
    if (!end) end = HopEnd{.reason = last_error ? *last_error : std::string("the connection has ended")};
  }
  return SshError::make(SshErrorKind::Connection, connection_loss_text(*end));
}

}  // namespace bq::connection_backend
