#include "bridge/peer_account.hpp"

#include <unistd.h>

#include "base/diag.hpp"

namespace bq::bridge {

PeerAccount::PeerAccount(platform::Ipv4Endpoint listener) : own_(::geteuid()) {
  // The lookup answers "no such socket" also where the kernel lacks it: only finding a socket that
  // exists shows it works.
  if (platform::tcp_socket_owner_by_lookup(listener, {}) == own_) way_ = Way::lookup;
  else if (platform::tcp_socket_owner_from_tables(listener, {}) == own_) way_ = Way::tables;
  else base::diag("bridge", "cannot tell which account a connection comes from; every local account shares the connection limits");
}

bool PeerAccount::stranger(platform::Ipv4Endpoint peer, platform::Ipv4Endpoint local) const {
  switch (way_) {
    case Way::lookup: return platform::tcp_socket_owner_by_lookup(peer, local) != own_;
    case Way::tables: return platform::tcp_socket_owner_from_tables(peer, local) != own_;
    case Way::none: break;
  }
  return false;
}

}  // namespace bq::bridge
