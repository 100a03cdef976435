#pragma once
// The one thread that owns a hop's libssh session (libssh sessions are not thread-safe). Everything
// else reaches the session as a job posted here: the handshake, authentication calls, channel opens
// and requests. Between jobs the worker relays every open channel to a socketpair whose other end its
// user reads and writes (the next hop's transport, an SFTP stream, a shell), and keeps the connection
// alive by its own timer. It sleeps in poll on the session socket, its wake-up eventfd and the relays.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "connection_backend/builtin/channel_relay.hpp"
#include "connection_backend/builtin/forwarded_opens.hpp"
#include "connection_backend/builtin/server_replies.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

class CommandEnd;
class HopWorker;

// Posts jobs to a hop's worker from threads that may outlive it: once the worker is going, a job
// posted here is dropped (destroyed unrun) instead.
class WorkerPort {
public:
  using Job = std::move_only_function<void(HopWorker&, ssh_session)>;
  void post(Job job);

private:
  friend class HopWorker;
  std::mutex mutex_;
  HopWorker* worker_ = nullptr;
};

// Why HopWorker::call brought back no result.
struct CallCut {
  enum class Why { Stopped, DeadlinePassed, JobFailed };
  Why why = Why::Stopped;
  std::string reason;  // JobFailed: what the job threw, to be passed on as the failure's text
  bool job_failed() const { return why == Why::JobFailed; }
};

// How a hop's connection ended: why ("Keepalive timeout", libssh's error, the server's disconnect),
// and for an end by keep-alive, how many went unanswered after how long a silence between each.
struct HopEnd {
  std::string reason;
  bool by_keepalive = false;
  std::uint64_t unanswered_keepalives = 0;
  std::uint64_t keepalive_interval_seconds = 0;
};

// libssh's last error of a session, or a plain text when it has none.
std::string libssh_error_text(ssh_session session);

class HopWorker {
public:
  using Job = std::move_only_function<void(ssh_session)>;

  // Takes the session (configured, not yet connected) and the socket it will run over.
  HopWorker(ssh_session session, int transport_fd, std::string label);
  ~HopWorker();
  HopWorker(const HopWorker&) = delete;
  HopWorker& operator=(const HopWorker&) = delete;

  void post(Job job);

  // Runs `fn` on the worker and waits for its result. When `stop` is requested or `deadline` passes
  // first, the transport is shut down (so the job's libssh call fails at once), the job's end is
  // awaited, and the cut is returned. A job that throws is logged and its reason returned.
  template <class F>
  auto call(F fn, std::stop_token stop = {}, std::optional<std::chrono::steady_clock::time_point> deadline = {})
      -> std::expected<decltype(fn(ssh_session{})), CallCut>;

  // Shuts the transport down: every pending or later libssh call of this hop fails at once.
  void interrupt();

  // From the authenticated state on: keep-alive by ServerAliveInterval/CountMax, and relays served.
  void start_serving(std::uint64_t keepalive_interval_seconds, std::uint64_t keepalive_count_max);

  // Worker thread only (inside a job): relays an open channel; the other end goes to the caller.
  // `merge_stderr`: the channel's standard error arrives on the same stream. `command_end`: the
  // channel runs a command, whose exit status and standard error go there (ChannelRelay).
  // `early`: what the server said of the channel while it was being opened.
  [[nodiscard]] std::expected<platform::UniqueFd, std::string> adopt_channel(
      ssh_channel channel, std::uint64_t id, bool merge_stderr, std::shared_ptr<CommandEnd> command_end = nullptr,
      EarlyEnd early = {});
  // Worker thread only: the open channel of a relay, or null once it has ended.
  ssh_channel channel(std::uint64_t id) const;
  // A fresh number for a channel of any hop.
  static std::uint64_t next_channel_id();

  // Worker thread only: from now on an agent channel that the server opens is accepted and relayed,
  // and its stream goes to `handler` (which must not block). Until then, and on hops that never call
  // this (jump hosts), the server's agent channels are refused at once.
  void accept_agent_channels(std::function<void(platform::UniqueFd stream)> handler);
  // Worker thread only: from now on the server's forwarded-tcpip opens are held and go to `handler`
  // (which must not block), each to be answered by its ticket; until then they are refused.
  void hold_forwarded_opens(std::function<void(HeldForwardedOpen)> handler);
  // Worker thread only: confirms a held open and relays its channel (the other end goes to the
  // caller), or refuses it (administratively prohibited). An open no longer held is an error.
  [[nodiscard]] std::expected<platform::UniqueFd, std::string> confirm_forwarded_open(std::uint64_t ticket);
  void refuse_forwarded_open(std::uint64_t ticket);
  // Worker thread only: a global request of our own that wants a reply (ServerReplies::bounded_request).
  [[nodiscard]] std::optional<int> bounded_global_request(ssh_session session,
                                                          std::chrono::steady_clock::time_point deadline,
                                                          const std::function<int()>& attempt) {
    return server_replies_.bounded_request(session, deadline, attempt);
  }
  // Worker thread only: a request on relayed channel `id` (ServerReplies::channel_request), given up
  // once the server closed the channel. Keep-alives unanswered meanwhile end the connection.
  [[nodiscard]] ChannelReply channel_request(ssh_session session, std::uint64_t id, const std::function<int()>& attempt);
  // For jobs posted from threads that may outlive this worker.
  std::shared_ptr<WorkerPort> port() const { return port_; }

  // Why the connection ended ("Keepalive timeout", the server's disconnect), once it has.
  std::optional<std::string> end_reason() const;
  std::optional<HopEnd> end() const;

private:
  void run(std::stop_token stop) noexcept;
  void loop(std::stop_token stop);
  void run_jobs(ssh_session session);
  void pump_relays(ssh_session session);
  void serve_arrivals(ssh_session session);
  bool relays_have_buffered_input() const;
  // Some relay could move bytes now, or soon, without any descriptor saying so.
  bool relays_can_send_now() const;
  bool relays_retry_soon() const;
  void end_connection(HopEnd end);
  // The server left ServerAliveCountMax keep-alives unanswered.
  void end_by_keepalive();
  void job_failed(std::string_view reason) const;
  void install_callbacks();
  static ssh_channel on_agent_channel(ssh_session session, void* userdata);

  ssh_session session_;
  int transport_fd_;  // libssh's: it closes it itself when the server disconnects
  // Our own descriptor of the same socket, to shut it down by: libssh's number may by then be closed and
  // given to another socket of the process.
  platform::UniqueFd interrupt_fd_;
  std::string label_;
  platform::UniqueFd wake_;  // eventfd
  mutable std::mutex mutex_;  // guards jobs_, serving values and end_ only
  std::deque<Job> jobs_;
  bool serving_ = false;
  std::uint64_t keepalive_interval_ = 0;
  std::uint64_t keepalive_count_max_ = 0;
  std::optional<HopEnd> end_;
  // Worker thread only.
  std::map<std::uint64_t, std::unique_ptr<ChannelRelay>> relays_;
  ServerReplies server_replies_{transport_fd_};
  ssh_callbacks_struct callbacks_{};
  std::function<void(platform::UniqueFd)> agent_handler_;
  ForwardedOpens forwarded_opens_;
  std::shared_ptr<WorkerPort> port_ = std::make_shared<WorkerPort>();
  std::jthread thread_;  // keep last: joins before the state above goes away
};

template <class F>
auto HopWorker::call(F fn, std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline)
    -> std::expected<decltype(fn(ssh_session{})), CallCut> {
  using R = decltype(fn(ssh_session{}));
  struct Slot {
    std::mutex mutex;
    std::condition_variable_any done;
    std::optional<R> value;
    std::string failure;
    bool finished = false;
  };
  auto slot = std::make_shared<Slot>();
  post([this, slot, fn = std::move(fn)](ssh_session session) mutable {
    std::optional<R> value;
    std::string failure;
    try {
      value.emplace(fn(session));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    if (!value) job_failed(failure);
    std::lock_guard lock(slot->mutex);
    slot->value = std::move(value);
    slot->failure = std::move(failure);
    slot->finished = true;
    slot->done.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  auto finished = [&] { return slot->finished; };
  const bool in_time = deadline ? slot->done.wait_until(lock, stop, *deadline, finished)
                                : slot->done.wait(lock, stop, finished);
  if (!in_time) {
    lock.unlock();
    interrupt();
    lock.lock();
    slot->done.wait(lock, finished);
    return std::unexpected(CallCut{stop.stop_requested() ? CallCut::Why::Stopped : CallCut::Why::DeadlinePassed, {}});
  }
  if (!slot->value) return std::unexpected(CallCut{CallCut::Why::JobFailed, std::move(slot->failure)});
  return std::move(*slot->value);
}

}  // namespace bq::connection_backend
