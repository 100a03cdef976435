#include "connection_backend/builtin/forwarded_opens.hpp"

#include <libssh/server.h>

#include "base/diag.hpp"

namespace bq::connection_backend {

void ForwardedOpens::drop_all() {
  for (auto& [ticket, message] : held_) ssh_message_free(message);
  held_.clear();
}

bool ForwardedOpens::take_queued(ssh_session session) {
  // Non-blocking, libssh hands out what it has queued and what the socket already holds, and never
  // waits for more.
  const bool blocking = ssh_is_blocking(session) != 0;
  ssh_set_blocking(session, 0);
  bool took = false;
  while (ssh_message message = ssh_message_get(session)) {
    took = true;
    take(message);
  }
  ssh_set_blocking(session, blocking ? 1 : 0);
  return took;
}

void ForwardedOpens::take(ssh_message message) {
  const int type = ssh_message_type(message);
  const bool forwarded = type == SSH_REQUEST_CHANNEL_OPEN && ssh_message_subtype(message) == SSH_CHANNEL_FORWARDED_TCPIP;
  if (!forwarded || !handler_ || held_.size() >= kMaxHeld) {
    // A channel open is refused (administratively prohibited), a global request gets a failure
    // reply. A request on a channel (one libssh does not know, such as eow@openssh.com) is only
    // dropped: its reply would go through the channel, which may be gone by now.
    if (type == SSH_REQUEST_CHANNEL_OPEN || type == SSH_REQUEST_GLOBAL) ssh_message_reply_default(message);
    ssh_message_free(message);
    return;
  }
  const char* address = ssh_message_channel_request_open_destination(message);
  const int port = ssh_message_channel_request_open_destination_port(message);
  if (port <= 0 || port > 65535) {
    ssh_message_reply_default(message);
    ssh_message_free(message);
    return;
  }
  const auto ticket = next_ticket_++;
  held_.emplace(ticket, message);
  try {
    handler_(HeldForwardedOpen{address != nullptr ? address : "", static_cast<std::uint16_t>(port), ticket});
  } catch (const std::exception& e) {
    base::diag("builtin-ssh", std::string("forwarded-tcpip open: ") + e.what());
    if (ssh_message held = release(ticket)) {
      ssh_message_reply_default(held);
      ssh_message_free(held);
    }
  }
}

ssh_message ForwardedOpens::release(std::uint64_t ticket) {
  const auto it = held_.find(ticket);
  if (it == held_.end()) return nullptr;
  ssh_message message = it->second;
  held_.erase(it);
  return message;
}

}  // namespace bq::connection_backend
