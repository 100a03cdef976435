// How a session task ends:
//   exit: the shell ended (the server sent its exit status or signal, end of data or close):
//         Disconnected;
//   exit: the connection went away under the shell (keep-alives unanswered, the server or the network
//         gone): a failure, with why on the pane's screen;
//   exit: the pane closed, was reset or replaced (Close, or its queue closed): the session disconnects,
//         reporting nothing more;
//   exit: a step failed: the diagnostic line, the error on the pane's screen, Error;
//   exit: an exception: one diagnostic line, then as a failure.
// Every way, the task then removes its own registry entry, and releasing the connection sends the
// server a disconnect (by application) and closes the hops from the target back to the first.
#include "connection_backend/terminal/builtin_terminal_session.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "bridge/sinks.hpp"
#include "connection_backend/builtin/api.hpp"
#include "base/try.hpp"
#include "connection_backend/terminal/builtin_agent_setup.hpp"
#include "connection_backend/terminal/canonical_host_lookup.hpp"
#include "connection_backend/terminal/failure_screen.hpp"
#include "connection_backend/terminal/forward_listener.hpp"
#include "connection_backend/terminal/remote_forward.hpp"
#include "connection_backend/terminal/shell_relay.hpp"
#include "connection_backend/terminal/socks5_handler.hpp"
#include "connection_backend/terminal/ssh_session_state.hpp"
#include "connection_backend/terminal/stream_relay.hpp"
#include "settings/api.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kTerminalType = "xterm-256color";

// A failed channel step with its own message; a stopped or ended connection keeps its own error.
SshError step_error(const SshError& error, std::string_view message) {
  if (error.kind == SshErrorKind::Cancelled) return error;
  return SshError::make(SshErrorKind::Channel, std::string(message), error.detail ? error.detail : error.message);
}

settings::AgentBackend agent_backend_of(const settings::SettingsState* state) {
  if (state == nullptr) return settings::AgentBackend::System;
  return state->read([](const settings::AppSettings& s) { return s.agent_backend; });
}

// A bind beyond loopback is honoured as written, but said out loud: anyone who reaches this machine
// reaches through the forward.
void warn_if_exposed(BuiltinTerminalTask& task, const ForwardListener& listener, std::string_view kind,
                     const std::string& address, std::uint16_t port) {
  if (!listener.exposed()) return;
  const auto warning = base::text(base::Msg::ForwardListensPublicly, kind, address, port);
  base::diag("builtin-ssh", fmt::format("pane {}: {}", task.pane_id, warning));
  task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", warning));
}

// "LocalForward 127.0.0.1:8080", "DynamicForward [::1]:1080": a listener as the pane names it.
std::string forward_name(std::string_view kind, const std::string& address, std::uint16_t port) {
  return fmt::format("{} {}", kind, host_port_text(address, port));
}

// One listener per LocalForward, then per DynamicForward, in order; each accepted connection goes to the session's queue for
// its direct-tcpip channel. The first bind that fails ends the set-up (the listeners started so far
// go when the caller's list does).
std::expected<void, SshError> start_forward_listeners(BuiltinTerminalTask& task,
                                                   std::vector<std::unique_ptr<ForwardListener>>& listeners) {
  for (const auto& spec : task.host.local_forwards) {
    auto listener = ForwardListener::bind(spec.bind_address, spec.bind_port);
    auto failed = [](std::string why) {
      return std::unexpected(SshError::make(SshErrorKind::Connection, base::text(base::Msg::LocalForwardFailed), std::move(why)));
    };
    if (!listener) return failed(listener.error());
    warn_if_exposed(task, **listener, "LocalForward", spec.bind_address, spec.bind_port);
    auto started = (*listener)->start([queue = task.queue, host = spec.target_host, port = spec.target_port,
                                       name = forward_name("LocalForward", spec.bind_address, spec.bind_port)](
                                          platform::UniqueFd client, std::function<void()> ended) {
      if (queue->push(ForwardRequest{std::move(client), host, port, false, ended, name}) != TerminalQueue::Pushed::Queued) ended();
    });
    if (!started) return failed(started.error());
    listeners.push_back(std::move(*listener));
  }
  // DynamicForward: a SOCKS5 negotiation per connection names each one's target.
  for (const auto& spec : task.host.dynamic_forwards) {
    auto failed = [](std::string why) {
      return std::unexpected(SshError::make(SshErrorKind::Connection, base::text(base::Msg::DynamicForwardFailed), std::move(why)));
    };
    auto listener = ForwardListener::bind(spec.bind_address, spec.bind_port);
    if (!listener) return failed(listener.error());
    warn_if_exposed(task, **listener, "DynamicForward", spec.bind_address, spec.bind_port);
    auto started = (*listener)->start([queue = task.queue, threads = &task.helpers,
                                       name = forward_name("DynamicForward", spec.bind_address, spec.bind_port)](
                                          platform::UniqueFd client, std::function<void()> ended) {
      handle_socks5_connection(*threads, std::move(client), queue, std::move(ended), name);
    });
    if (!started) return failed(started.error());
    listeners.push_back(std::move(*listener));
  }
  return {};
}

// Agent forwarding to the system agent: the agent must answer now, and every agent channel the server
// opens later is passed through to a connection of its own to $SSH_AUTH_SOCK.
std::expected<void, SshError> forward_system_agent(BuiltinTerminalTask& task, BuiltinConnection& connection) {
  if (auto probe = connect_local_agent(); !probe) {
    const auto& e = probe.error();
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::AgentForwardingLocalAgent),
                                          e.detail ? e.detail : e.message));
  }
  connection.shared().use_builtin_agent = false;
  connection.shared().agent_forwarding_enabled = true;
  return connection.accept_agent_channels([threads = &task.helpers](platform::UniqueFd stream) {
    // The worker hands the stream over and goes on; connecting may take up to 3 s.
    auto pass_through = [stream = std::move(stream)](std::stop_token stop) mutable {
      auto agent = connect_local_agent();
      if (!agent) {
        base::diag("builtin-ssh", fmt::format("agent forwarding: {}", debug_form(agent.error())));
        return;  // the stream closes: the remote client sees the agent go
      }
      run_forward_relay(agent->release(), std::move(stream), stop);
    };
    // No thread: the stream closes with the body, and the remote client sees the agent go.
    (void)threads->start("builtin-ssh", std::move(pass_through));
  });
}

}  // namespace

SshError channel_io_error(const SshError& error) {
  return SshError::make(SshErrorKind::Channel, base::text(base::Msg::ChannelIoFailed), error.detail ? error.detail : error.message);
}

void BuiltinTerminalTask::retire() {
  std::lock_guard lock(report_mutex_);
  retired_ = true;
}

void BuiltinTerminalTask::set_status(panes::PaneStatus status) {
  report([&] { statuses->set(pane_id, status, events); });
}

void BuiltinTerminalTask::show(std::string_view text) {
  report([&] { events->emit_pty_output(pane_id, false, true, std::as_bytes(std::span(text))); });
}

void BuiltinTerminalTask::log_incomplete(const panes::LogLoss& loss) {
  report([&] { panes::emit_log_incomplete(*events, pane_id, loss); });
}

void BuiltinTerminalTask::output(const panes::OutputPiece& batch) {
  // Flow control: while the page is behind, the relay waits here and reads no more of the channel,
  // so the server's window closes instead of our memory filling.
  while (!events->wait_for_output_room(pane_id, milliseconds(50))) {
    if (stop.stop_requested()) return;
  }
  report([&] {
    events->emit_pty_output(pane_id, batch.clear_screen, batch.has_visible_content, std::as_bytes(std::span(batch.data)));
  });
}

std::expected<void, SshError> run_builtin_ssh_session(BuiltinTerminalTask& task) {
  const auto session_id = next_builtin_session_id();
  if (task.host.canonical_name_pending) {
    task.host = BQ_TRY(resolve_with_name_lookups(task.host.alias, task.name_lookup, task.host.connect_timeout,
                                                 task.stop.get_token(), task.registry->session_threads()));
  }
  const auto& host = task.host;
  base::diag("builtin-ssh", fmt::format("pane {}: connecting alias={} host={} port={} user={} identity_files={}",
                                        task.pane_id, host.alias, host.host, host.port, host.user,
                                        host.identity_files.size()));
  SessionStateHolder state;
  if (auto done = state.move_to(SshSessionState::Authenticating); !done) return std::unexpected(done.error());
  const auto agent_backend = agent_backend_of(task.settings.get());

  // A key file passed over during the login is said on the pane's screen as it happens.
  const auto notice = [&task](std::string_view line) {
    task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", base::one_line(line)));
  };
  const RouteRequest request{task.default_known_hosts, *task.events, *task.broker, host, session_id,
                             agent_backend == settings::AgentBackend::Builtin, task.pane_id, task.stop.get_token(),
                             notice};
  auto connection = builtin_connect_route(request);
  if (!connection) return std::unexpected(connection.error());
  // Stopped (their ports released) before the connection goes, whichever way the session ends.
  std::vector<std::unique_ptr<ForwardListener>> listeners;
  if ((*connection)->any_changed_host_key_accepted()) {
    // The warning says that no forwarding is set up over this connection.
    task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", base::text(base::Msg::ChangedKeyAccepted)));
  } else {
    if (auto remote = start_remote_forwards(task, **connection); !remote) return std::unexpected(remote.error());
    if (auto forwards = start_forward_listeners(task, listeners); !forwards) return std::unexpected(forwards.error());
  }

  // Forwarding is off after an accepted changed host key: no agent, and no pass phrases asked for one.
  const bool forward_agent = host.forward_agent && !(*connection)->any_changed_host_key_accepted();
  const bool builtin_agent = agent_backend == settings::AgentBackend::Builtin;
  if (forward_agent && builtin_agent) {
    if (auto loaded = load_builtin_agent_keys(task, **connection, session_id); !loaded) {
      return std::unexpected(loaded.error());
    }
  }

  if (auto done = state.move_to(SshSessionState::Connected); !done) return std::unexpected(done.error());
  // Tells the shell's own end (the server ended the channel) from its connection's.
  auto shell_end = std::make_shared<CommandEnd>();
  // A server may close the session at any step of its opening, in place of an answer: that is said
  // as such, whichever step met it.
  const auto opening_failed = [&](const SshError& error, base::Msg step) {
    // Keep-alives that went unanswered while the step waited ended the connection.
    if ((*connection)->worker().end()) return std::unexpected(connection_loss(**connection));
    if (!shell_end->ended_by_server()) return std::unexpected(step_error(error, base::text(step)));
    base::diag("builtin-ssh", fmt::format("pane {}: the server closed the session: {}", task.pane_id, debug_form(error)));
    return std::unexpected(SshError::make(SshErrorKind::Channel, base::text(base::Msg::SessionClosedByServer)));
  };
  auto channel = (*connection)->open_session_channel(true, task.stop.get_token(), shell_end);
  if (!channel) return opening_failed(channel.error(), base::Msg::SessionChannelStartFailed);
  if (forward_agent) {
    auto forwarding = builtin_agent ? forward_builtin_agent(**connection, task.helpers)
                                    : forward_system_agent(task, **connection);
    if (!forwarding) return std::unexpected(forwarding.error());
    if (auto requested = (*connection)->request_agent_forwarding(channel->id); !requested) {
      return opening_failed(requested.error(), base::Msg::AgentForwardingStartFailed);
    }
  }
  const auto stop = task.stop.get_token();
  const auto pty = (*connection)->request_pty(channel->id, std::string(kTerminalType), task.cols, task.rows, stop);
  if (!pty) return opening_failed(pty.error(), base::Msg::PtyStartFailed);
  if (!*pty) {
    // As ssh does, the shell goes on without a terminal; the pane says why it may not echo or edit.
    base::diag("builtin-ssh", fmt::format("pane {}: PTY allocation request failed on the session channel", task.pane_id));
    task.show(fmt::format("\r\n[Builtin SSH] {}\r\n", base::text(base::Msg::PtyRefused)));
  }
  if (auto shell = (*connection)->request_shell(channel->id, stop); !shell) {
    return opening_failed(shell.error(), base::Msg::ShellStartFailed);
  }
  task.set_status(panes::PaneStatus::Connected);

  auto relayed = relay_shell(task, **connection, *channel);
  if (!relayed) return std::unexpected(relayed.error());
  // The channel ended, yet the server did not end it: the connection went (keep-alives unanswered,
  // the server or the network gone). That is a failure the pane says, never a logout.
  if (*relayed == ShellEnd::ChannelEnded && !shell_end->ended_by_server() && !task.stop.stop_requested()) {
    return std::unexpected(connection_loss(**connection));
  }

  if (auto done = state.move_to(SshSessionState::Disconnecting); !done) return std::unexpected(done.error());
  listeners.clear();    // their ports released first
  channel->fd.reset();  // closes the channel
  connection->reset();  // the disconnect, then every hop closed
  if (auto done = state.move_to(SshSessionState::Disconnected); !done) return std::unexpected(done.error());
  return {};
}

void run_builtin_terminal(BuiltinTerminalTask& task, std::stop_token owner_stop) noexcept {
  std::expected<void, SshError> result;
  {
    const std::stop_callback on_owner_stop(owner_stop, [&task] {
      task.retire();
      task.stop.request_stop();
      task.queue->close_sender();
    });
    try {
      result = run_builtin_ssh_session(task);
    } catch (const std::exception& e) {
      result = std::unexpected(SshError::make(SshErrorKind::Internal, e.what()));
    } catch (...) {
      result = std::unexpected(SshError::make(SshErrorKind::Internal, "unknown failure"));
    }
  }
  // The connection is gone: its forwarded streams have ended or are woken now.
  task.helpers.stop_and_join();
  task.queue->close_receiver();
  if (result) {
    task.set_status(panes::PaneStatus::Disconnected);
  } else {
    base::diag("builtin-ssh", fmt::format("pane {}: {}", task.pane_id, debug_form(result.error())));
    task.show(failure_screen(result.error()));
    task.set_status(panes::PaneStatus::Error);
  }
  if (task.log) task.log->flush();
  (void)task.registry->take(task.pane_id, task.token);
  task.ended = true;
}

}  // namespace bq::connection_backend
