/*
 * Opens channels on one hop's SSH session, sends requests on them and sets up forwards, by passing
 * jobs to the hop's worker, which gives them the session. open_channel returns a stream with an
 * id, and the later requests name the channel by that id. A call can fail in layers: the worker's
 * call was cut short, the job itself failed, or libssh or the server said no; each method turns
 * these into one SshError. A connection owns the hop before it, so a route through jump hosts is a
 * chain of these objects.
 */
#include "connection_backend/builtin/builtin_connection.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"

namespace bq::connection_backend {

namespace {

// Starts at 1, so 0, the default session_id of an AuthRequest, is not handed out as a session's
// id.
std::atomic<std::uint64_t> g_next_session_id{1};

constexpr std::string_view kServerClosedChannel = "the server closed the channel";

// Requests for a RemoteForward whose port the server chooses, before the set-up fails.
constexpr int kChosenPortAttempts = 3;
// How long a RemoteForward waits for the server's answer; a server that never answers the request
// must not hold the shell back. The tries of a chosen port share it.
constexpr std::chrono::seconds kGlobalReplyLimit{10};
// Beyond it, a keep-alive reply that never comes (settled before the request) gives the connection
// up instead of waiting for ever.
constexpr std::chrono::seconds kGlobalReplyGrace{10};

// libssh's error, which may quote the server (its disconnect text, a refusal's description), as it
// may be shown to the user.
std::string shown_error(ssh_session session) { return base::shown_words(libssh_error_text(session)); }

// A call that the connection's end cut short; a job that failed on the worker keeps its reason.
SshError connection_ended(const CallCut& cut = {}) {
  // Callers that pass no cut have dealt with job_failed() themselves, so they get Cancelled;
  // accept_agent_channels and hold_forwarded_opens pass theirs and can report either kind.
  if (cut.job_failed()) return SshError::make(SshErrorKind::Connection, base::text(base::Msg::ConnectionEnded), cut.reason);
  return SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::ConnectionEnded));
}

}  // namespace

std::uint64_t next_builtin_session_id() { return g_next_session_id.fetch_add(1); }

BuiltinConnection::BuiltinConnection(std::unique_ptr<HopWorker> worker, std::unique_ptr<BuiltinConnection> previous_hop,
                                     bool changed_host_key_accepted)
    : previous_hop_(std::move(previous_hop)), worker_(std::move(worker)),
      changed_host_key_accepted_(changed_host_key_accepted) {}

// The worker goes first because its jobs use the other members, as request_remote_forward does
// with shared_. The previous hop goes last, and its own destructor does the same, so a chain is
// taken down from the far end back to the first hop.
BuiltinConnection::~BuiltinConnection() {
  worker_.reset();
  builtin_agent_keys_.reset();
  shared_.reset();
  previous_hop_.reset();
}

// Walks from this hop back to the first: one accepted changed key anywhere on the way is enough,
// since everything beyond that hop passes through it.
bool BuiltinConnection::any_changed_host_key_accepted() const {
  for (auto* hop = this; hop != nullptr; hop = hop->previous_hop_.get()) {
    if (hop->changed_host_key_accepted_) return true;
  }
  return false;
}

// The common path of both channel kinds: `open` makes the libssh call, and `refused` wraps the
// reason in the error that suits the kind. The id is taken before the job runs, so the adopted
// channel and the returned stream carry the same one.
std::expected<ChannelStream, SshError> BuiltinConnection::open_channel(
    std::move_only_function<int(ssh_channel)> open, bool merge_stderr, std::stop_token stop,
    std::move_only_function<SshError(std::string)> refused, std::shared_ptr<CommandEnd> command_end) {
  const auto id = HopWorker::next_channel_id();
  auto result = worker_->call(
      [&, id](ssh_session session) -> std::expected<platform::UniqueFd, std::string> {
        ssh_channel channel = ssh_channel_new(session);
        if (channel == nullptr) return std::unexpected(libssh_error_text(session));
        // Set before the open, so that a close or an end arriving together with the confirmation
        // is not missed. What it saw goes to the error below or, on success, on to adopt_channel.
        ChannelOpenWatch watch(channel);
        if (open(channel) != SSH_OK) {
          // libssh fails an open whose close came in with its confirmation, and says nothing of why.
          const auto early = watch.release();
          auto error = early.closed ? std::string(kServerClosedChannel) : shown_error(session);
          // command_end is still held here, as it is moved away only when the channel is adopted.
          // The channel is freed after the watch on it has been released.
          if (early.ended && command_end) command_end->server_ended();
          ssh_channel_free(channel);
          return std::unexpected(error);
        }
        return worker_->adopt_channel(channel, id, merge_stderr, std::move(command_end), watch.release());
      },
      stop);
  // The outer result says whether the job ran to its end, the inner one whether the channel
  // opened. A failed job is reported like a refusal, with its reason; a call cut short is reported
  // as cancelled.
  if (!result && result.error().job_failed()) return std::unexpected(refused(result.error().reason));
  if (!result) return std::unexpected(connection_ended());
  if (!*result) return std::unexpected(refused(result->error()));
  return ChannelStream{std::move(**result), id};
}

std::expected<ChannelStream, SshError> BuiltinConnection::open_direct_tcpip_channel(const std::string& host,
                                                                                  std::uint16_t port,
                                                                                  std::stop_token stop) {
  // The last two arguments are the originator address and port that the request tells the server;
  // they do not affect where it connects.
  return open_channel([&](ssh_channel c) { return ssh_channel_open_forward(c, host.c_str(), port, "127.0.0.1", 0); },
                      false, stop, [](std::string error) {
                        return SshError::make(SshErrorKind::Connection, base::text(base::Msg::DirectTcpipFailed), std::move(error));
                      });
}

std::expected<ChannelStream, SshError> BuiltinConnection::open_session_channel(bool merge_stderr, std::stop_token stop,
                                                                             std::shared_ptr<CommandEnd> command_end) {
  return open_channel([](ssh_channel c) { return ssh_channel_open_session(c); }, merge_stderr, stop,
                      [](std::string error) {
                        return SshError::make(SshErrorKind::Channel, base::text(base::Msg::SessionChannelFailed), std::move(error));
                      },
                      std::move(command_end));
}

// Has three outcomes: an empty optional when the request was accepted, a text when the server
// refused it but the channel lives on, and an error when no usable answer came. channel_request
// treats a refusal as an error, request_pty does not.
std::expected<std::optional<std::string>, SshError> BuiltinConnection::request_answer(
    std::uint64_t channel_id, std::string_view what, std::move_only_function<int(ssh_channel)> request,
    std::stop_token stop) {
  using Refusal = std::optional<std::string>;
  auto result = worker_->call([&](ssh_session session) -> std::expected<Refusal, std::string> {
    // Looked up by id inside the job, because the channel may have ended since the caller got the
    // id.
    ssh_channel channel = worker_->channel(channel_id);
    if (channel == nullptr) return std::unexpected(std::string("the channel has ended"));
    switch (worker_->channel_request(session, channel_id, [&] { return request(channel); })) {
      case ChannelReply::Answered: return std::nullopt;
      case ChannelReply::ChannelClosed: return std::unexpected(std::string(kServerClosedChannel));
      case ChannelReply::ServerQuiet: return std::unexpected(std::string("Keepalive timeout"));
      // Failed alone does not prove a refusal: only a denied request on a live connection counts
      // as the server's answer. Anything else leaves the switch and becomes an error with libssh's
      // text.
      case ChannelReply::Failed:
        // The server's failure answer, the channel and the connection alive.
        if (ssh_get_error_code(session) == SSH_REQUEST_DENIED && ssh_is_connected(session)) {
          return shown_error(session);
        }
        break;
      case ChannelReply::ConnectionGone: break;
    }
    return std::unexpected(shown_error(session));
  }, stop);
  if (!result && !result.error().job_failed()) return std::unexpected(connection_ended());
  if (!result || !*result) {
    // Reached with either a failed job or an inner error, so the reason is taken from whichever of
    // the two is set.
    auto why = result ? result->error() : result.error().reason;
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::CannotRequest, what), std::move(why)));
  }
  return **result;
}

std::expected<void, SshError> BuiltinConnection::channel_request(std::uint64_t channel_id, std::string_view what,
                                                                 std::move_only_function<int(ssh_channel)> request,
                                                                 std::stop_token stop) {
  auto refusal = request_answer(channel_id, what, std::move(request), stop);
  if (!refusal) return std::unexpected(std::move(refusal).error());
  if (*refusal) {
    return std::unexpected(
        SshError::make(SshErrorKind::Channel, base::text(base::Msg::CannotRequest, what), std::move(**refusal)));
  }
  return {};
}

std::expected<void, SshError> BuiltinConnection::request_subsystem(std::uint64_t channel_id, const std::string& name,
                                                                   std::stop_token stop) {
  return channel_request(channel_id, "subsystem", [&](ssh_channel c) { return ssh_channel_request_subsystem(c, name.c_str()); },
                         stop);
}

// False means that the server refused the terminal while the channel is still usable, so the
// caller can go on without one. An error means that the channel or the connection failed.
std::expected<bool, SshError> BuiltinConnection::request_pty(std::uint64_t channel_id, const std::string& term,
                                                             int columns, int rows, std::stop_token stop) {
  auto refusal = request_answer(channel_id, "pty-req", [&](ssh_channel c) {
    return ssh_channel_request_pty_size(c, term.c_str(), columns, rows);
  }, stop);
  if (!refusal) return std::unexpected(std::move(refusal).error());
  return !refusal->has_value();
}

// A terminal has to be requested before this, because the shell starts with this request.
std::expected<void, SshError> BuiltinConnection::request_shell(std::uint64_t channel_id, std::stop_token stop) {
  return channel_request(channel_id, "shell", [](ssh_channel c) { return ssh_channel_request_shell(c); }, stop);
}

std::expected<void, SshError> BuiltinConnection::request_exec(std::uint64_t channel_id, const std::string& command,
                                                              std::stop_token stop) {
  return channel_request(channel_id, "exec", [&](ssh_channel c) { return ssh_channel_request_exec(c, command.c_str()); },
                         stop);
}

std::expected<void, SshError> BuiltinConnection::request_agent_forwarding(std::uint64_t channel_id) {
  return channel_request(channel_id, "auth-agent-req", [](ssh_channel c) { return ssh_channel_request_auth_agent(c); });
}

std::expected<void, SshError> BuiltinConnection::accept_agent_channels(std::function<void(platform::UniqueFd)> handler) {
  // The handler is installed by a job, and the call returns once that job has run, so it is in
  // place before the caller goes on. The job's `true` is not looked at; only a cut call matters.
  const auto done = worker_->call([&](ssh_session) {
    worker_->accept_agent_channels(std::move(handler));
    return true;
  });
  if (!done) return std::unexpected(connection_ended(done.error()));
  return {};
}

std::expected<void, SshError> BuiltinConnection::hold_forwarded_opens(std::function<void(ForwardedOpen)> handler) {
  const auto done = worker_->call([&](ssh_session) {
    // Two different ports meet here: `port` is the worker's own, copied into the closure, while
    // held.port comes with the open. The reply object pairs the worker's port with the ticket, so
    // the handler's answer reaches that one held open.
    worker_->hold_forwarded_opens([port = worker_->port(), handler = std::move(handler)](HeldForwardedOpen held) {
      handler(ForwardedOpen{std::move(held.address), held.port, ForwardedOpenReply(port, held.ticket)});
    });
    return true;
  });
  if (!done) return std::unexpected(connection_ended(done.error()));
  return {};
}

// Returns the port the server listens on: the requested one or, for port 0, the one it chose.
std::expected<std::uint16_t, SshError> BuiltinConnection::request_remote_forward(RemoteForwardEntry entry,
                                                                                std::stop_token stop) {
  // Taken before the job is passed on, so time spent waiting for the worker counts too. The
  // request gives up 10 seconds from here, the call as a whole 20 seconds from here.
  const auto deadline = std::chrono::steady_clock::now() + kGlobalReplyLimit;
  auto failed = [](std::string why) {
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::RemoteForwardFailed), std::move(why)));
  };
  auto result = worker_->call([&](ssh_session session) -> std::expected<std::uint16_t, SshError> {
    int bound = 0;
    // libssh reads a chosen port from the last packet it took in, which is the reply only when nothing
    // came right behind it: such a failure is tried again (the port the server chose for the lost
    // reply stays unused, its connections refused).
    const int attempts = entry.port == 0 ? kChosenPortAttempts : 1;
    for (int attempt = 1;; ++attempt) {
      const auto rc = worker_->bounded_global_request(session, deadline, [&] {
        return ssh_channel_listen_forward(session, entry.bind_address.c_str(), entry.port, &bound);
      });
      if (!rc) return failed(base::text(base::Msg::ForwardRequestUnanswered, kGlobalReplyLimit.count()));
      if (*rc == SSH_OK) break;
      const bool refused = ssh_get_error_code(session) == SSH_REQUEST_DENIED;
      // Lost on the way, libssh's error quotes the server's disconnect: the pane shows it as words.
      const auto why = refused ? base::text(base::Msg::ForwardRequestRefused) : shown_error(session);
      // A refusal is final and a lost connection cannot be asked again. Otherwise port 0 is asked
      // for again after the first and second failure, and the third is returned; a fixed port
      // fails at once.
      if (refused || attempt == attempts || !ssh_is_connected(session)) return failed(why);
      base::diag("builtin-ssh", fmt::format("RemoteForward {}:0: {}; asking again", entry.bind_address, why));
    }
    if (entry.port == 0) {
      // Checked before the cast to 16 bits, which would turn 65536 into 0.
      if (bound <= 0 || bound > 65535) {
        return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::RemoteForwardBadPort)));
      }
      entry.port = static_cast<std::uint16_t>(bound);
    }
    // Only a forward the server accepted is recorded, and with its real port instead of 0. This
    // happens inside the job, so the entry is listed before the caller learns the port.
    std::lock_guard lock(shared_->remote_forwards_mutex);
    shared_->remote_forwards.push_back(entry);
    return entry.port;
  }, stop, deadline + kGlobalReplyGrace);
  // Here, too, a failed job keeps its reason and a cut call counts as cancelled; otherwise the
  // job's own port or error is passed on.
  if (!result && result.error().job_failed()) {
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::RemoteForwardFailed), result.error().reason));
  }
  if (!result) return std::unexpected(connection_ended());
  return *result;
}

// The protocol has no reply to this request, so success means that it was sent, not that the
// server acted on it.
std::expected<void, SshError> BuiltinConnection::window_change(std::uint64_t channel_id, int columns, int rows) {
  return channel_request(channel_id, "window-change",
                         [&](ssh_channel c) { return ssh_channel_change_pty_size(c, columns, rows); });
}

}  // namespace bq::connection_backend
