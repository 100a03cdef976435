#include "connection_backend/terminal/remote_forward.hpp"

#include <chrono>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "connection_backend/builtin/api.hpp"
#include "connection_backend/terminal/builtin_terminal_session.hpp"
#include "connection_backend/terminal/stream_relay.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

// How long connecting to a target may take before the server's open is refused.
constexpr std::chrono::seconds kTargetConnectLimit{10};

constexpr std::string_view kLoopbackHostName = "localhost";
constexpr std::string_view kIpv4Wildcard = "0.0.0.0";

// Connects to the target beside the worker; the open is confirmed once the connection stands, and
// refused (by the reply going unanswered) when it fails.
void connect_and_relay(lib::OwnedThreads& threads, RemoteForwardTarget target, ForwardedOpen open) {
  auto body = [&threads, target = std::move(target), open = std::move(open)](std::stop_token stop) mutable {
    auto socket = tcp_connect(target.host, target.port, stop, std::chrono::steady_clock::now() + kTargetConnectLimit);
    if (!socket) return;  // refused, without a message: the server's side sees its connection end
    open.reply.confirm([&threads, socket = std::move(*socket)](platform::UniqueFd stream) mutable {
      relay_remote_forward(threads, std::move(stream), std::move(socket));
    });
  };
  // No thread (one diagnostic line): the reply goes unanswered, which refuses the open.
  (void)threads.start("builtin-ssh", std::move(body));
}

}  // namespace

std::optional<RemoteForwardTarget> find_remote_forward_target(ConnectionShared& shared, std::string_view address,
                                                              std::uint16_t port) {
  std::lock_guard lock(shared.remote_forwards_mutex);
  for (const auto& entry : shared.remote_forwards) {
    if (entry.port != port) continue;
    if (entry.bind_address == address || entry.bind_address == kIpv4Wildcard ||
        entry.bind_address == kLoopbackHostName) {
      return RemoteForwardTarget{entry.target_host, entry.target_port};
    }
  }
  return std::nullopt;
}

std::expected<void, SshError> start_remote_forwards(BuiltinTerminalTask& task, BuiltinConnection& connection) {
  if (task.host.remote_forwards.empty()) return {};
  // In place before the first request: a connection may come back as soon as its port is granted.
  auto held = connection.hold_forwarded_opens([shared = &connection.shared(), threads = &task.helpers](ForwardedOpen open) {
    auto target = find_remote_forward_target(*shared, open.address, open.port);
    if (!target) return;  // the reply goes unanswered: refused
    connect_and_relay(*threads, std::move(*target), std::move(open));
  });
  if (!held) return std::unexpected(held.error());
  for (const auto& spec : task.host.remote_forwards) {
    auto port = connection.request_remote_forward({spec.bind_address, spec.target_host, spec.bind_port, spec.target_port},
                                                   task.stop.get_token());
    if (!port && port.error().kind == SshErrorKind::Cancelled) return std::unexpected(port.error());
    if (!port) {
      // As ssh: without ExitOnForwardFailure a forward the server refuses, or leaves unanswered, costs
      // only itself; the shell opens all the same.
      const auto& error = port.error();
      const auto why = error.detail ? *error.detail : error.message;
      if (task.host.exit_on_forward_failure) {
        return std::unexpected(SshError::make(SshErrorKind::Channel,
                                              base::text(base::Msg::RemoteForwardListenFailed, spec.bind_port), why));
      }
      const auto line = base::text(base::Msg::RemoteForwardWarning, spec.bind_port, why);
      base::diag("builtin-ssh", fmt::format("pane {}: {}", task.pane_id, line));
      task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", line));
      continue;
    }
    if (spec.bind_port == 0) {
      const auto line = base::text(base::Msg::RemoteForwardAssigned, spec.target_host,
                                    spec.target_port, *port);
      base::diag("builtin-ssh", fmt::format("pane {}: {}", task.pane_id, line));
      task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", line));
    }
  }
  return {};
}

void relay_remote_forward(lib::OwnedThreads& threads, platform::UniqueFd stream, platform::UniqueFd target) {
  relay_forward_connection(threads, std::move(stream), std::move(target));
}

}  // namespace bq::connection_backend
