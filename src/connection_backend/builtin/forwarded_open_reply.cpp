/*
 * Answers a held channel open by posting its ticket to the hop's worker, whose thread alone may
 * touch the libssh session.
 */
#include "connection_backend/builtin/forwarded_open_reply.hpp"

#include "base/diag.hpp"

namespace bq::connection_backend {

ForwardedOpenReply::~ForwardedOpenReply() {
  try {
    refuse();
  } catch (const std::exception& e) {
    // An exception leaving a destructor would terminate the process, so a failed post is only
    // logged.
    base::diag("builtin-ssh", std::string("forwarded-tcpip open: ") + e.what());
  }
}

void ForwardedOpenReply::confirm(std::move_only_function<void(platform::UniqueFd stream)> relay) {
  if (!port_) return;
  // Emptied before posting, so a later answer, the destructor's included, returns early.
  auto port = std::move(port_);
  port->post([ticket = ticket_, relay = std::move(relay)](HopWorker& worker, ssh_session) mutable {
    auto stream = worker.confirm_forwarded_open(ticket);
    if (!stream) {
      base::diag("builtin-ssh", "forwarded-tcpip open: " + stream.error());
      return;
    }
    relay(std::move(*stream));
  });
}

void ForwardedOpenReply::refuse() {
  if (!port_) return;
  auto port = std::move(port_);
  // A ticket no longer held is ignored there.
  port->post([ticket = ticket_](HopWorker& worker, ssh_session) { worker.refuse_forwarded_open(ticket); });
}

}  // namespace bq::connection_backend
