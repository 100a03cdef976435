#pragma once
// What a server sends us that libssh leaves in its message queue: channel opens (forwarded-tcpip for
// remote forwards, and any type nobody handles), global and channel requests it does not know. A
// forwarded-tcpip open is held unanswered while its target is connected beside the hop's worker, then
// confirmed or refused; other opens are refused and global requests failed at once, channel requests
// dropped. Worker thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <libssh/libssh.h>

namespace bq::connection_backend {

// A held forwarded-tcpip open: the address and port the server's side was connected on, and the
// ticket it is answered by.
struct HeldForwardedOpen {
  std::string address;
  std::uint16_t port = 0;
  std::uint64_t ticket = 0;
};

class ForwardedOpens {
public:
  ForwardedOpens() = default;
  ~ForwardedOpens() { drop_all(); }
  ForwardedOpens(const ForwardedOpens&) = delete;
  ForwardedOpens& operator=(const ForwardedOpens&) = delete;

  // From now on forwarded-tcpip opens are held and go to `handler` (which must not block); until
  // then they are refused.
  void set_handler(std::function<void(HeldForwardedOpen)> handler) { handler_ = std::move(handler); }

  // Takes every message libssh has queued, reading what the socket already holds: opens to hold go
  // to the handler, the rest are answered. True when it took any (which may have read channel data).
  bool take_queued(ssh_session session);

  // The held open of `ticket`, no longer held (the caller answers and frees it), or null when it
  // was never held or is answered already.
  ssh_message release(std::uint64_t ticket);

  // Opens still held are dropped unanswered: the connection is going anyway.
  void drop_all();

  // At most this many opens wait for their targets at once; more are refused.
  static constexpr std::size_t kMaxHeld = 256;

private:
  void take(ssh_message message);

  std::function<void(HeldForwardedOpen)> handler_;
  std::map<std::uint64_t, ssh_message> held_;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace bq::connection_backend
