#include "connection_backend/builtin/server_replies.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "connection_backend/builtin/batched_socket_reads.hpp"

namespace bq::connection_backend {

namespace {

// Keep-alive opens waiting for their answer at the most; past it the oldest is given up (freed, so a
// late answer finds no channel) for the new one. Every interval still sends one, as ssh does: a server
// such as tinysshd answers the open only with SSH_MSG_UNIMPLEMENTED, which libssh never matches to
// the channel, so each open stays waiting, and the packet alone says the server is alive.
constexpr std::size_t kMaxProbes = 8;

}  // namespace

void ServerReplies::configure(std::uint64_t interval_seconds, std::uint64_t count_max) {
  interval_ = interval_seconds;
  count_max_ = count_max;
}

void ServerReplies::heard(Clock::time_point now) {
  unanswered_ = 0;
  next_due_ = now + std::chrono::seconds(interval_);
}

bool ServerReplies::keep_alive(ssh_session session, Clock::time_point now) {
  if (interval_ == 0) return true;
  const auto period = std::chrono::seconds(interval_);
  if (!next_due_) next_due_ = now + period;  // the clock starts with serving
  if (now < *next_due_) return true;
  // One step per interval from now, however long a job held the worker: each keep-alive has its
  // interval to be answered.
  next_due_ = now + period;
  // Non-blocking, so that no libssh call here waits. An answered keep-alive is the server heard,
  // even when libssh took its answer in while sending (no poll announced it then).
  ssh_set_blocking(session, 0);
  if (sweep_probes()) unanswered_ = 0;
  const bool quiet = unanswered_ >= count_max_;
  // Its answer, or any packet, answers it. The interval counts unless the open was answered at once,
  // also when it could not go out.
  const auto probe = quiet ? Probe::NotSent : open_probe(session);
  ssh_set_blocking(session, 1);
  if (quiet) return false;
  if (probe == Probe::Answered) unanswered_ = 0;
  else ++unanswered_;
  return true;
}

ServerReplies::Probe ServerReplies::open_probe(ssh_session session) {
  if (probes_.size() >= kMaxProbes) {
    ssh_channel_free(probes_.front());  // never bound: freed at once
    probes_.erase(probes_.begin());
  }
  ssh_channel probe = ssh_channel_new(session);
  if (probe == nullptr) return Probe::NotSent;
  const int rc = ssh_channel_open_auth_agent(probe);
  if (rc == SSH_AGAIN) {
    probes_.push_back(probe);
    return Probe::Waiting;
  }
  if (rc == SSH_OK) ssh_channel_close(probe);  // answered at once, by an opened channel
  ssh_channel_free(probe);
  // Refused at once is answered too; any other error is an open that never left.
  return rc == SSH_OK || ssh_get_error_code(session) == SSH_REQUEST_DENIED ? Probe::Answered : Probe::NotSent;
}

bool ServerReplies::sweep_probes() {
  // Asked again, an open still waiting answers SSH_AGAIN; a refused one an error, an opened one OK.
  return std::erase_if(probes_, [](ssh_channel probe) {
           const int rc = ssh_channel_open_auth_agent(probe);
           if (rc == SSH_AGAIN) return false;
           if (rc == SSH_OK) ssh_channel_close(probe);
           ssh_channel_free(probe);
           return true;
         }) > 0;
}

bool ServerReplies::wait_for_server(ssh_session session, std::chrono::milliseconds limit) {
  // Bytes already taken off the socket into the batch wake no poll: libssh reads them at once.
  if (batched_socket_reads::pending(transport_fd_)) {
    heard(Clock::now());
    return true;
  }
  const bool output_pending = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
  pollfd p{ssh_get_fd(session), static_cast<short>(POLLIN | (output_pending ? POLLOUT : 0)), 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (ready < 0 && errno != EINTR) return false;
  // The server is heard while we wait, even when what it sends is not the reply.
  if (ready > 0 && (p.revents & POLLIN) != 0) heard(Clock::now());
  return true;
}

std::optional<int> ServerReplies::bounded_request(ssh_session session, Clock::time_point deadline,
                                                  const std::function<int()>& attempt) {
  if (reply_missing_) return std::nullopt;
  ssh_set_blocking(session, 0);
  int rc = attempt();
  while (rc == SSH_AGAIN) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_for_server(session, std::min(left, std::chrono::milliseconds(1000)))) {
      reply_missing_ = true;
      break;
    }
    rc = attempt();
  }
  ssh_set_blocking(session, 1);
  if (rc == SSH_AGAIN) return std::nullopt;
  return rc;
}

ChannelReply ServerReplies::channel_request(ssh_session session, const std::function<int()>& attempt,
                                            const std::function<bool()>& channel_closed) {
  ssh_set_blocking(session, 0);
  int rc = attempt();
  auto outcome = ChannelReply::Answered;
  while (rc == SSH_AGAIN) {
    if (channel_closed()) {
      outcome = ChannelReply::ChannelClosed;
      break;
    }
    // Woken at least once a second, for the keep-alive clock.
    if (!ssh_is_connected(session) || !wait_for_server(session, std::chrono::milliseconds(1000))) {
      outcome = ChannelReply::ConnectionGone;
      break;
    }
    if (!keep_alive(session, Clock::now())) {  // true while keep-alives are off
      outcome = ChannelReply::ServerQuiet;
      break;
    }
    ssh_set_blocking(session, 0);  // the keep-alive's own step put it back
    rc = attempt();
  }
  ssh_set_blocking(session, 1);
  if (outcome == ChannelReply::Answered && rc != SSH_OK) outcome = ChannelReply::Failed;
  return outcome;
}

}  // namespace bq::connection_backend
