/*
 * Connects to a target through its jump hosts, one hop at a time, and returns the connection to
 * the last. Each hop gets a transport (TCP for the first, a channel through the previous
 * connection for later ones), then a session on its own worker, the handshake, the host-key
 * decision and the login, in that order. Each new connection takes ownership of the one before it,
 * so the result holds the whole chain and a failure drops it. Errors are wrapped with the hop's
 * number and the stage that failed. The time limit is worked out per hop, while one stop token
 * serves the whole route.
 */
#include "connection_backend/builtin/connect_route.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "connection_backend/builtin/authenticate.hpp"
#include "connection_backend/builtin/client_config.hpp"
#include "connection_backend/builtin/connect_failure.hpp"
#include "connection_backend/builtin/host_key_check.hpp"
#include "connection_backend/builtin/host_key_preference.hpp"
#include "connection_backend/builtin/public_key_auth.hpp"
#include "connection_backend/builtin/server_ended_login.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "connection_backend/builtin/tcp_connect.hpp"
#include "base/diag.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

using Clock = std::chrono::steady_clock;
// These words reach the user through route_stage_error as the name of the step that failed.
constexpr std::string_view kStageTcp = "TCP/SSH handshake";
constexpr std::string_view kStageChannel = "direct-tcpip";
constexpr std::string_view kStageSsh = "SSH handshake";
constexpr std::string_view kStageAuth = "authentication";
// A ConnectTimeout this large cannot be added to the clock: no limit, like none at all.
constexpr std::uint64_t kLongestTimeoutSeconds = 100ULL * 365 * 24 * 3600;


// ConnectTimeout 0 means no limit, as OpenSSH reads the same file.
std::optional<Clock::time_point> deadline_for(const ResolvedSshHost& hop) {
  // The upper bound is checked before the addition below, which could otherwise overflow the
  // clock's range.
  if (!hop.connect_timeout || *hop.connect_timeout == 0 || *hop.connect_timeout > kLongestTimeoutSeconds) return std::nullopt;
  return Clock::now() + std::chrono::seconds(*hop.connect_timeout);
}

// A hop without a limit has no deadline and so has not passed it.
bool passed(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// The hop's session, asking first for a host key of a type that known_hosts holds for it.
std::expected<ssh_session, std::string> new_session(const ResolvedSshHost& hop, int fd,
                                                    std::span<const KnownHostKey> known_keys) {
  ssh_session session = ssh_new();
  if (session == nullptr) return std::unexpected(std::string("cannot create an SSH session"));
  // Takes the text by value because ssh_get_error points into the session: it must be copied
  // before ssh_free. The descriptor stays with the caller on this path.
  auto fail = [&](std::string error) {
    ssh_free(session);
    return std::unexpected(std::move(error));
  };
  auto config = build_client_config(hop);
  // Has to come before the list is applied, since libssh offers the host-key types in the order it
  // is given.
  config.host_keys = prefer_known_host_key_types(config.host_keys, known_keys);
  if (auto applied = apply_client_config(session, config); !applied) return fail(applied.error());
  // libssh reads the port through a pointer to unsigned int and the timeout through one to long,
  // hence the local copies in exactly those types.
  const unsigned int port = hop.port;
  const long timeout = kLibsshTimeoutOutOfTheWaySeconds;
  if (ssh_options_set(session, SSH_OPTIONS_HOST, hop.host.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      (!hop.user.empty() && ssh_options_set(session, SSH_OPTIONS_USER, hop.user.c_str()) != SSH_OK) ||
      ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
    return fail(ssh_get_error(session));
  }
  return session;
}

class RouteRun {
public:
  // Keeps a reference to the request, which must outlive the run, but its own copy of the hops.
  explicit RouteRun(const RouteRequest& r) : r_(r), route_(ssh_route(r.target)) {}
  std::expected<std::unique_ptr<BuiltinConnection>, SshError> run();

private:
  std::expected<std::unique_ptr<BuiltinConnection>, SshError> connect_hop(std::size_t k,
                                                                          std::unique_ptr<BuiltinConnection> previous);
  // Hop numbers count from 1, as the user sees them, so hop k is route_[k - 1].
  SshError fail(std::size_t k, std::string_view stage, const SshError& inner) const {
    return route_stage_error(k, route_.size(), route_[k - 1], stage, inner);
  }

  const RouteRequest& r_;
  SshRoute route_;
};

std::expected<std::unique_ptr<BuiltinConnection>, SshError> RouteRun::connect_hop(
    std::size_t k, std::unique_ptr<BuiltinConnection> previous) {
  const auto& hop = route_[k - 1];
  const auto n = route_.size();
  base::diag("builtin-ssh", fmt::format("pane {}: route hop={}/{} alias={} host={} port={} user={}", r_.pane_id, k, n,
                                       hop.alias, hop.host, hop.port, hop.user));
  const auto check = host_key_check_for(hop, r_.default_known_hosts, r_.pane_id);
  const bool first = previous == nullptr;
  // The first hop's TCP connect and handshake share one stage name; later hops report the channel
  // and the handshake separately.
  const auto stage = first ? kStageTcp : kStageSsh;

  // The transport: TCP for the first hop (under the time limit), a relayed channel for later ones (not).
  std::optional<Clock::time_point> deadline;
  platform::UniqueFd transport;
  if (first) {
    // The clock starts before the connect, so with a ConnectTimeout of 10 and a connect that takes
    // 4 seconds, 6 are left for the handshake, the host-key prompt and the login.
    deadline = deadline_for(hop);
    auto fd = tcp_connect(hop.host, hop.port, r_.stop, deadline);
    if (!fd) {
      if (fd.error().end == TcpConnectEnd::TimedOut) return std::unexpected(fail(k, stage, timed_out()));
      if (fd.error().end == TcpConnectEnd::Stopped) return std::unexpected(fail(k, stage, attempt_stopped()));
      return std::unexpected(fail(k, stage, tcp_connect_failure(fd.error(), hop.host, hop.port)));
    }
    transport = std::move(*fd);
  } else {
    auto channel = previous->open_direct_tcpip_channel(hop.host, hop.port, r_.stop);
    // Asked before the result is looked at, so a stop is reported as a stop even if the channel
    // opened or failed at the same moment.
    if (r_.stop.stop_requested()) return std::unexpected(fail(k, kStageChannel, attempt_stopped()));
    if (!channel) {
      // The hop before this one refused: the message names it and says why.
      auto error = channel.error();
      // Hop k - 1, which was asked to open the channel, is route_[k - 2]: for k = 2 that is
      // route_[0]. Errors of another kind, or without a detail, are passed on as they came.
      if (error.kind == SshErrorKind::Connection && error.detail) error = direct_tcpip_failure(route_[k - 2].alias, *error.detail);
      return std::unexpected(fail(k, kStageChannel, error));
    }
    transport = std::move(channel->fd);
    // Starts only now, so the time spent opening the channel does not count against this hop's
    // ConnectTimeout.
    deadline = deadline_for(hop);
  }

  // The number is kept apart because the worker still needs it after transport has given up
  // ownership.
  const int transport_fd = transport.get();
  // Read once for the hop: the host-key order of the key exchange and, for an unknown key, the prompt.
  const auto known_keys = known_host_keys(check.host, check.port, check.known_hosts_files);
  auto session = new_session(hop, transport_fd, known_keys);
  if (!session) return std::unexpected(fail(k, stage, to_ssh_error(session.error())));
  // Only after new_session succeeded: until then transport must close the descriptor on the error
  // return.
  transport.release();  // the session closes it
  auto worker = std::make_unique<HopWorker>(*session, transport_fd, fmt::format("pane {} hop {}/{}", r_.pane_id, k, n));

  // The handshake, then the host-key decision (a prompt included), both inside ConnectTimeout.
  auto server_key = worker->call(
      [](ssh_session s) -> std::expected<SshKey, std::string> {
        // Runs as a job of the worker, which is handed the stop token and the deadline along with
        // it.
        if (ssh_connect(s) != SSH_OK) return std::unexpected(libssh_error_text(s));
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(s, &key) != SSH_OK || key == nullptr) {
          return std::unexpected(std::string("the server sent no host key"));
        }
        return SshKey(key);
      },
      r_.stop, deadline);
  // Two layers can fail. The outer one means the call brought back no result: the job failed, the
  // stop came or, failing both, the time ran out. The inner one, below, is an error the job itself
  // returned.
  if (!server_key) {
    if (server_key.error().job_failed()) return std::unexpected(fail(k, stage, handshake_failure(server_key.error().reason)));
    if (r_.stop.stop_requested()) return std::unexpected(fail(k, stage, attempt_stopped()));
    return std::unexpected(fail(k, stage, timed_out()));
  }
  if (!*server_key) {
    // The deadline and the stop are tested before the library's text is used, since a handshake
    // that ends around either would otherwise be reported as a fault of the server. If both hold,
    // the timeout is reported.
    if (passed(deadline)) return std::unexpected(fail(k, stage, timed_out()));
    if (r_.stop.stop_requested()) return std::unexpected(fail(k, stage, attempt_stopped()));
    return std::unexpected(fail(k, stage, handshake_failure(server_key->error())));
  }
  // The hop's alias is filled in only for a jump host; for the target (k equal to n) it is empty.
  // The deadline goes along, so the user's thinking time counts.
  const HostKeyPromptContext prompt{r_.events,       r_.broker, r_.session_id, r_.stop, deadline, r_.target.alias,
                                    k < n ? hop.alias : std::string(), r_.notice};
  auto decision = verify_server_key(check, server_key->value().get(), prompt, known_keys);
  if (!decision) return std::unexpected(fail(k, stage, decision.error()));

  // Built before the login, so from here an error return destroys this hop together with the
  // earlier ones it owns.
  auto connection = std::make_unique<BuiltinConnection>(std::move(worker), std::move(previous),
                                                        decision->changed_key_accepted);
  const AuthRequest auth{r_.events,        r_.broker,          hop,
                         connection->worker(), r_.session_id,   r_.pane_id,
                         r_.target.alias,     k < n,             r_.skip_local_agent,
                         decision->changed_key_accepted, r_.stop, deadline, r_.notice};
  if (auto done = builtin_authenticate(auth); !done) return std::unexpected(fail(k, kStageAuth, done.error()));
  // Comes after a successful login; the next round of run() opens its channel through this
  // connection.
  connection->worker().start_serving(hop.server_alive_interval, hop.server_alive_count_max);
  base::diag("builtin-ssh", fmt::format("pane {}: route hop={}/{} authenticated", r_.pane_id, k, n));
  return connection;
}

std::expected<std::unique_ptr<BuiltinConnection>, SshError> RouteRun::run() {
  std::unique_ptr<BuiltinConnection> connection;
  for (std::size_t k = 1; k <= route_.size(); ++k) {
    // Ownership of the chain goes into the call, so after a failure nothing is left in connection
    // to clean up.
    auto next = connect_hop(k, std::move(connection));
    if (!next) {
      // Prompts still open for this connection (on any hop) can no longer be answered.
      r_.broker.withdraw_session(r_.session_id);
      return next;
    }
    connection = std::move(*next);
  }
  // Reached with no connection only if the loop had no hop to run; ssh_route puts at least the
  // target in the route.
  if (!connection) return std::unexpected(SshError::make(SshErrorKind::Internal, base::text(base::Msg::RouteEmpty)));
  return connection;
}

}  // namespace

SshRoute ssh_route(const ResolvedSshHost& target) {
  // A target web with proxy_jump {a, b} gives {a, b, web}: the order of connecting, with the
  // target last.
  SshRoute route(target.proxy_jump.begin(), target.proxy_jump.end());
  route.push_back(target);
  // Clears the list in the route's copy only; the caller's target keeps its own.
  route.back().proxy_jump.clear();
  return route;
}

SshError route_stage_error(std::size_t hop_number, std::size_t hop_count, const ResolvedSshHost& hop,
                           std::string_view stage, const SshError& inner) {
  // A host key refused or changed is the reason itself, not a failed handshake: it is the headline,
  // and its explanation (both fingerprints, the known_hosts line) follows.
  if (inner.kind == SshErrorKind::HostKeyChanged || inner.kind == SshErrorKind::HostKeyRejected ||
      inner.kind == SshErrorKind::HostKeyUnknown) {
    return SshError::make(inner.kind, base::text(base::Msg::RouteStageReason, hop_number, hop_count, hop.alias, inner.message),
                          inner.detail);
  }
  // The inner kind is kept, so callers can still tell a cancelled attempt from a failed one. The
  // headline names the stage, and the inner message moves into the detail, joined with its own
  // detail as "message: detail" if it has one.
  return SshError::make(inner.kind, base::text(base::Msg::RouteStageFailed, hop_number, hop_count, hop.alias, stage),
                        inner.detail ? fmt::format("{}: {}", inner.message, *inner.detail) : inner.message);
}

std::expected<std::unique_ptr<BuiltinConnection>, SshError> builtin_connect_route(const RouteRequest& request) {
  return RouteRun(request).run();
}

}  // namespace bq::connection_backend
