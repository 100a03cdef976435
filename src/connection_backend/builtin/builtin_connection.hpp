#pragma once
// One connected and authenticated hop, owning the hop before it: the connection of a route's last hop
// keeps the whole chain open, and releasing it closes the hops from the target back to the first.
//
// Other areas (terminal sessions, SFTP, forwarding) never touch the libssh session: they open channels
// here and get each as a socket that the hop's worker relays, and make channel requests through here.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connection_backend/builtin/agent_keys.hpp"
#include "connection_backend/builtin/forwarded_open_reply.hpp"
#include "connection_backend/builtin/hop_worker.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// A RemoteForward the session registered, looked up when the server opens a forwarded-tcpip channel.
struct RemoteForwardEntry {
  std::string bind_address;
  std::string target_host;
  std::uint16_t port = 0;
  std::uint16_t target_port = 0;
};

// The cells a session fills later (agent forwarding, the in-process agent, remote forwards); created
// empty with the hop.
struct ConnectionShared {
  std::atomic<bool> agent_forwarding_enabled{false};
  std::atomic<bool> use_builtin_agent{false};
  std::mutex builtin_agent_mutex;  // guards builtin_agent_sender only
  std::optional<std::move_only_function<void(std::vector<std::uint8_t>)>> builtin_agent_sender;
  std::mutex remote_forwards_mutex;  // guards remote_forwards only
  std::vector<RemoteForwardEntry> remote_forwards;
};

// An open channel as its user sees it: a connected stream socket (reads end at the channel's EOF;
// shutting down the write side sends EOF; closing it closes the channel), and its number for requests.
struct ChannelStream {
  platform::UniqueFd fd;
  std::uint64_t id = 0;
};

class BuiltinConnection {
public:
  BuiltinConnection(std::unique_ptr<HopWorker> worker, std::unique_ptr<BuiltinConnection> previous_hop,
                    bool changed_host_key_accepted);
  ~BuiltinConnection();
  BuiltinConnection(const BuiltinConnection&) = delete;
  BuiltinConnection& operator=(const BuiltinConnection&) = delete;

  HopWorker& worker() { return *worker_; }
  ConnectionShared& shared() { return *shared_; }
  AgentKeys& builtin_agent_keys() { return *builtin_agent_keys_; }
  BuiltinConnection* previous_hop() { return previous_hop_.get(); }
  // The hop's host key had changed and was accepted under StrictHostKeyChecking no: public-key
  // authentication only, no agent or port forwarding.
  bool changed_host_key_accepted() const { return changed_host_key_accepted_; }
  // Some hop of the chain was accepted so.
  bool any_changed_host_key_accepted() const;

  // A direct-tcpip channel to host:port (originator 127.0.0.1:0). No time limit; `stop` gives up.
  [[nodiscard]] std::expected<ChannelStream, SshError> open_direct_tcpip_channel(const std::string& host,
                                                                               std::uint16_t port,
                                                                               std::stop_token stop = {});
  // A session channel; `merge_stderr` puts the server's standard error on the same stream. A channel
  // for one command passes its `command_end` (remote_command.hpp).
  [[nodiscard]] std::expected<ChannelStream, SshError> open_session_channel(
      bool merge_stderr, std::stop_token stop = {}, std::shared_ptr<CommandEnd> command_end = nullptr);
  // Requests on an open session channel, made on the hop's worker. Their answers are awaited while
  // the channel is open and the connection lives (a server that closes the channel instead of
  // answering fails them with "the server closed the channel"); `stop` gives up.
  [[nodiscard]] std::expected<void, SshError> request_subsystem(std::uint64_t channel_id, const std::string& name,
                                                                std::stop_token stop = {});
  // True when the server granted the pty, false when it refused it (the channel goes on without one).
  [[nodiscard]] std::expected<bool, SshError> request_pty(std::uint64_t channel_id, const std::string& term,
                                                          int columns, int rows, std::stop_token stop = {});
  [[nodiscard]] std::expected<void, SshError> request_shell(std::uint64_t channel_id, std::stop_token stop = {});
  [[nodiscard]] std::expected<void, SshError> request_exec(std::uint64_t channel_id, const std::string& command,
                                                           std::stop_token stop = {});
  [[nodiscard]] std::expected<void, SshError> window_change(std::uint64_t channel_id, int columns, int rows);
  // The OpenSSH agent-forwarding request on a session channel.
  [[nodiscard]] std::expected<void, SshError> request_agent_forwarding(std::uint64_t channel_id);
  // Agent channels that the server opens on this hop go to `handler` as streams (it must not block);
  // refused until this is called.
  [[nodiscard]] std::expected<void, SshError> accept_agent_channels(std::function<void(platform::UniqueFd)> handler);
  // The server's forwarded-tcpip opens on this hop go to `handler` (on the hop's worker; it must not
  // block), each waiting for its answer; refused until this is called.
  [[nodiscard]] std::expected<void, SshError> hold_forwarded_opens(std::function<void(ForwardedOpen)> handler);
  // A tcpip-forward request for the entry's bind address and port; granted, the entry goes into the
  // remote forward table (before any open for it can be looked up) with the port the server bound
  // (the one asked for, unless 0), which is returned. Refused, or not answered within 10 s (and then
  // every later request of the hop at once), it fails with the reason as the detail. `stop` gives up.
  [[nodiscard]] std::expected<std::uint16_t, SshError> request_remote_forward(RemoteForwardEntry entry,
                                                                            std::stop_token stop = {});

private:
  [[nodiscard]] std::expected<ChannelStream, SshError> open_channel(std::move_only_function<int(ssh_channel)> open,
                                                                   bool merge_stderr, std::stop_token stop,
                                                                   std::move_only_function<SshError(std::string)> refused,
                                                                   std::shared_ptr<CommandEnd> command_end = nullptr);
  [[nodiscard]] std::expected<void, SshError> channel_request(std::uint64_t channel_id, std::string_view what,
                                                              std::move_only_function<int(ssh_channel)> request,
                                                              std::stop_token stop = {});
  // The same, with the server's refusal as an answer: none when granted, else libssh's text of the
  // refusal ("Channel request shell failed"), where channel_request fails.
  [[nodiscard]] std::expected<std::optional<std::string>, SshError> request_answer(
      std::uint64_t channel_id, std::string_view what, std::move_only_function<int(ssh_channel)> request,
      std::stop_token stop = {});

  // Released in this order: the hop's session, its shared cells, then the hop before.
  std::unique_ptr<BuiltinConnection> previous_hop_;
  std::unique_ptr<ConnectionShared> shared_ = std::make_unique<ConnectionShared>();
  std::unique_ptr<AgentKeys> builtin_agent_keys_ = std::make_unique<AgentKeys>();
  std::unique_ptr<HopWorker> worker_;
  bool changed_host_key_accepted_ = false;
};

// Every built-in connection's number, terminal and SFTP alike: 1, 2, 3, …
std::uint64_t next_builtin_session_id();

}  // namespace bq::connection_backend
