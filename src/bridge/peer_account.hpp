#pragma once
// Tells the listener's connections from this program's own account apart from those of the other
// local accounts. Every account can reach a loopback port, but only ours can have the token, so
// another account's connection is closed before it takes a place among ours: a flood from there can
// no longer push out the page's own sockets.
#include <sys/types.h>

#include "platform/tcp_socket_owner.hpp"

namespace bq::bridge {

class PeerAccount {
public:
  // Learns how this system answers by looking up our own listener at `listener`; where nothing
  // answers, says so once, and every connection counts as ours (the connection limits still hold).
  explicit PeerAccount(platform::Ipv4Endpoint listener);

  // True for a connection from `peer` to `local` that another account opened, or whose end is
  // already gone.
  bool stranger(platform::Ipv4Endpoint peer, platform::Ipv4Endpoint local) const;

private:
  enum class Way { lookup, tables, none };
  Way way_ = Way::none;
  uid_t own_;
};

}  // namespace bq::bridge
