#pragma once
// What a hop's worker asks of the server that wants an answer: its keep-alives, our own global
// requests (tcpip-forward), each bounded in time, and requests on a channel (pty-req, shell, exec,
// subsystem), awaited while the channel and the connection live.
//
// Keep-alives count the way ssh counts them: after an interval without a packet from the server one
// is sent, and after ServerAliveCountMax intervals with one outstanding and still nothing heard, the
// server has gone quiet. Any packet from the server starts the count again, output included, as in
// ssh, and an interval without one counts whether or not its open could go out: a server that leaves
// every open unanswered reaches the limit once it stops sending anything else. A keep-alive is
// a channel open that servers refuse (auth-agent@openssh.com from the client side), never a global
// request: libssh waits for one global reply at a time and sends nothing more while one is missing,
// and servers such as tinysshd answer every global request with SSH_MSG_UNIMPLEMENTED, which libssh
// takes for no answer. A channel open every server must answer (refused, or rarely opened, and then
// closed at once).
//
// Worker thread only, like every libssh call of the session.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <libssh/libssh.h>

namespace bq::connection_backend {

// How a channel request came out.
enum class ChannelReply {
  Answered,        // granted (or sent, for one that wants no answer)
  Failed,          // refused, or not sent: libssh's error says which
  ChannelClosed,   // the server closed the channel instead of answering
  ConnectionGone,  // the connection ended meanwhile
  ServerQuiet,     // the keep-alives sent meanwhile went unanswered
};

class ServerReplies {
public:
  using Clock = std::chrono::steady_clock;

  explicit ServerReplies(int transport_fd) : transport_fd_(transport_fd) {}

  // ServerAliveInterval (seconds, 0: no keep-alives) and ServerAliveCountMax.
  void configure(std::uint64_t interval_seconds, std::uint64_t count_max);

  // A packet came from the server: the server is alive, every keep-alive is answered.
  void heard(Clock::time_point now);

  // The keep-alive clock at `now`: sends one when due. False once the server has gone quiet.
  [[nodiscard]] bool keep_alive(ssh_session session, Clock::time_point now);

  // Keep-alive intervals that passed since the server was last heard.
  std::uint64_t unanswered() const { return unanswered_; }

  // A global request of our own. `attempt` is the libssh call (sent on its first run, and run again
  // while it answers SSH_AGAIN); its reply is awaited until `deadline` only. Its result, or none when
  // the server did not answer in time. libssh waits for one reply at a time, so once a reply failed
  // to come every later request gets none at once: a late reply would otherwise be taken for the
  // next request's.
  [[nodiscard]] std::optional<int> bounded_request(ssh_session session, Clock::time_point deadline,
                                                   const std::function<int()>& attempt);

  // A request on a channel. `attempt` is the libssh call (sent on its first run, and run again while
  // it answers SSH_AGAIN, which libssh resumes without sending it twice). libssh 0.10 would wait for
  // the answer through the channel's close, which no answer follows: so it is awaited only while
  // `channel_closed` is false, the connection lives and, with keep-alives on, answers them.
  [[nodiscard]] ChannelReply channel_request(ssh_session session, const std::function<int()>& attempt,
                                             const std::function<bool()>& channel_closed);

private:
  // Sleeps until the server sends or `limit` passes (the session socket, or bytes already read into
  // the batch); false when the socket cannot be waited on.
  [[nodiscard]] bool wait_for_server(ssh_session session, std::chrono::milliseconds limit);
  enum class Probe { Waiting, Answered, NotSent };
  // A keep-alive channel open: sent and waiting for its answer, answered at once, or not sent.
  [[nodiscard]] Probe open_probe(ssh_session session);
  // Frees the keep-alive opens the server has answered (an opened one is closed first); whether
  // there were any.
  bool sweep_probes();

  int transport_fd_;
  std::uint64_t interval_ = 0;
  std::uint64_t count_max_ = 0;
  std::optional<Clock::time_point> next_due_;  // when the next keep-alive is due; none before serving
  std::uint64_t unanswered_ = 0;  // keep-alive intervals since the server was last heard
  bool reply_missing_ = false;
  // Keep-alive opens not answered yet. Not freed on destruction: ssh_free frees every channel.
  std::vector<ssh_channel> probes_;
};

}  // namespace bq::connection_backend
