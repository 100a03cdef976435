/*
 * Finds the uid behind a TCP socket from its address pair in two independent ways: one netlink
 * request for exactly that socket, or a scan of the kernel's text tables. Both pass their match
 * through the same test for dead sockets, so a lingering or time-wait entry never yields a uid.
 * Both also keep "no such socket" apart from "this way gives no answer", which lets a caller
 * decide whether to try the other one.
 */
#include "platform/tcp_socket_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "platform/unique_fd.hpp"

namespace bq::platform {
namespace {

// A socket that no process holds open any more (no inode: closed by its owner and lingering, or a
// time-wait entry, for which the kernel reports uid 0 whoever had it) is gone, as are closed ones.
bool gone(unsigned state, unsigned long inode) { return inode == 0 || state == TCP_TIME_WAIT || state == TCP_CLOSE; }

// Compares addresses as text, so `own` and `remote` must be spelled exactly as the table prints
// them. A table that cannot be opened is `unavailable`; one read to its end without a match is
// `gone`.
std::expected<uid_t, SocketOwnerError> owner_in(const std::filesystem::path& table, const std::string& own,
                                                const std::string& remote) {
  std::ifstream in(table);
  if (!in) return std::unexpected(SocketOwnerError::unavailable);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local_text, remote_text, state_text, queues, timer, retransmits;
    uid_t uid = 0;
    unsigned long timeout = 0, inode = 0;
    // Splitting at white space works because the queue pair and the timer pair are each joined by
    // a colon and read as one word. A line that does not fit is skipped.
    if (!(fields >> slot >> local_text >> remote_text >> state_text >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (local_text != own || remote_text != remote) continue;
    unsigned state = 0;
    const auto* end = state_text.data() + state_text.size();
    // The state is hexadecimal: "0A" is 10, a listening socket, and "06" is time-wait. The whole
    // word must be consumed to count.
    if (std::from_chars(state_text.data(), end, state, 16).ptr != end) continue;
    if (gone(state, inode)) return std::unexpected(SocketOwnerError::gone);
    return uid;
  }
  return std::unexpected(SocketOwnerError::gone);
}

// The tables print each address as the 32-bit words of its network-order bytes, in hex.
std::string v4_text(Ipv4Endpoint e) { return fmt::format("{:08X}:{:04X}", htonl(e.address), e.port); }
std::string mapped_v6_text(Ipv4Endpoint e) {
  // An all-zero remote is a listener's, which tcp6 shows as the plain zero address and not as a
  // mapped one.
  if (e.address == 0 && e.port == 0) return fmt::format("{:032X}:0000", 0);
  return fmt::format("{:016X}{:08X}{:08X}:{:04X}", 0, htonl(0xffffu), htonl(e.address), e.port);
}

}  // namespace

std::expected<uid_t, SocketOwnerError> tcp_socket_owner_by_lookup(Ipv4Endpoint own, Ipv4Endpoint remote) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected(SocketOwnerError::unavailable);
  // The kernel answers while it takes the request; the limit only keeps a broken one from holding us.
  const timeval limit{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without the dump flag the kernel looks up the one socket described by the id instead of
  // listing all.
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  // The id holds ports and addresses in network order, while Ipv4Endpoint keeps host order.
  ask.request.id.idiag_sport = htons(own.port);
  ask.request.id.idiag_dport = htons(remote.port);
  ask.request.id.idiag_src[0] = htonl(own.address);
  ask.request.id.idiag_dst[0] = htonl(remote.address);
  // The cookie would pin one particular socket; this value in both halves tells the kernel to
  // match by address alone.
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return std::unexpected(SocketOwnerError::unavailable);

  alignas(nlmsghdr) char answer[8192];
  ssize_t n = 0;
  do n = ::recv(fd.get(), answer, sizeof answer, 0);
  while (n < 0 && errno == EINTR);
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  // The sign of `n` is tested first, because a failed receive cast to unsigned would look like a
  // huge length.
  if (n < 0 || !NLMSG_OK(header, static_cast<unsigned>(n))) return std::unexpected(SocketOwnerError::unavailable);
  if (header->nlmsg_type == NLMSG_ERROR) {
    // The length is checked before the error code is read, so a truncated error message counts as
    // `unavailable`, not as `gone`.
    const bool not_found = header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                           static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT;
    return std::unexpected(not_found ? SocketOwnerError::gone : SocketOwnerError::unavailable);
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::unexpected(SocketOwnerError::unavailable);
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (gone(found->idiag_state, found->idiag_inode)) return std::unexpected(SocketOwnerError::gone);
  return static_cast<uid_t>(found->idiag_uid);
}

std::expected<uid_t, SocketOwnerError> tcp_socket_owner_from_tables(Ipv4Endpoint own, Ipv4Endpoint remote,
                                                                    const std::filesystem::path& dir) {
  auto v4 = owner_in(dir / "tcp", v4_text(own), v4_text(remote));
  // Only `gone` leads on to tcp6, since the socket may be an IPv6 one using a mapped address. A
  // found uid or an unreadable tcp table ends the search here.
  if (v4 || v4.error() == SocketOwnerError::unavailable) return v4;
  auto v6 = owner_in(dir / "tcp6", mapped_v6_text(own), mapped_v6_text(remote));
  // A system without IPv6 has no tcp6 table: then the IPv4 answer stands.
  if (!v6 && v6.error() == SocketOwnerError::unavailable) return v4;
  return v6;
}

}  // namespace bq::platform
