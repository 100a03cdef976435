// How the worker can end:
//   - its owner destroys it: the stop request wakes poll and the loop returns (exit: stop);
//   - the transport fails or the server disconnects while serving: the relays end, the worker keeps
//     answering jobs (their libssh calls fail) until it is destroyed (exit: none, it only idles);
//   - keep-alives go unanswered ServerAliveCountMax times: as above, with "Keepalive timeout";
//   - an exception: one diagnostic line, then as if the transport failed (exit: catch).
#include "connection_backend/builtin/hop_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <libssh/server.h>

#include "connection_backend/builtin/batched_socket_reads.hpp"
#include "connection_backend/builtin/channel_relay.hpp"
#include "base/diag.hpp"

namespace bq::connection_backend {

namespace {

void signal_eventfd(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// How soon a relay whose bytes the session held back (a key exchange under way) tries again.
constexpr int kRetrySoonMs = 1;

// libssh's socket reads per trip round the loop at most: 1 MiB in its 4 KiB reads.
constexpr int kMaxReadsPerTurn = 256;

void drain_eventfd(int fd) {
  std::uint64_t value = 0;
  (void)!::read(fd, &value, sizeof value);
}

}  // namespace

std::string libssh_error_text(ssh_session session) {
  const char* text = ssh_get_error(session);
  return text != nullptr && *text != '\0' ? text : "the connection has ended";
}

HopWorker::HopWorker(ssh_session session, int transport_fd, std::string label)
    : session_(session),
      transport_fd_(transport_fd),
      interrupt_fd_(transport_fd >= 0 ? ::fcntl(transport_fd, F_DUPFD_CLOEXEC, 0) : -1),
      label_(std::move(label)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this](std::stop_token stop) { run(stop); }) {
  std::lock_guard lock(port_->mutex_);
  port_->worker_ = this;
}

HopWorker::~HopWorker() {
  {
    std::lock_guard lock(port_->mutex_);
    port_->worker_ = nullptr;
  }
  thread_.request_stop();
  signal_eventfd(wake_.get());
  thread_.join();
  relays_.clear();
  forwarded_opens_.drop_all();  // before the session they belong to
  // A polite end for a live peer; on a shut transport it fails at once.
  ssh_disconnect(session_);
  ssh_free(session_);
}

void HopWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  signal_eventfd(wake_.get());
}

void WorkerPort::post(Job job) {
  std::lock_guard lock(mutex_);
  if (worker_ == nullptr) return;
  worker_->post([job = std::move(job), worker = worker_](ssh_session session) mutable { job(*worker, session); });
}

void HopWorker::interrupt() {
  if (interrupt_fd_) ::shutdown(interrupt_fd_.get(), SHUT_RDWR);
}

void HopWorker::start_serving(std::uint64_t keepalive_interval_seconds, std::uint64_t keepalive_count_max) {
  {
    std::lock_guard lock(mutex_);
    serving_ = true;
    keepalive_interval_ = keepalive_interval_seconds;
    keepalive_count_max_ = keepalive_count_max;
  }
  signal_eventfd(wake_.get());
}

std::optional<std::string> HopWorker::end_reason() const {
  std::lock_guard lock(mutex_);
  if (!end_) return std::nullopt;
  return end_->reason;
}

std::optional<HopEnd> HopWorker::end() const {
  std::lock_guard lock(mutex_);
  return end_;
}

std::expected<platform::UniqueFd, std::string> HopWorker::adopt_channel(ssh_channel channel, std::uint64_t id,
                                                                        bool merge_stderr,
                                                                        std::shared_ptr<CommandEnd> command_end,
                                                                        EarlyEnd early) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    return std::unexpected(std::string("socketpair failed"));
  }
  // The user's end blocks like a pipe; ours never does.
  const int flags = ::fcntl(pair[1], F_GETFL);
  ::fcntl(pair[1], F_SETFL, flags & ~O_NONBLOCK);
  relays_[id] = std::make_unique<ChannelRelay>(channel, platform::UniqueFd(pair[0]), merge_stderr, std::move(command_end),
                                               early);
  return platform::UniqueFd(pair[1]);
}

std::uint64_t HopWorker::next_channel_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

void HopWorker::accept_agent_channels(std::function<void(platform::UniqueFd stream)> handler) {
  agent_handler_ = std::move(handler);
}

// Installed on every hop from the start: without a callback libssh leaves a server's agent channel
// open unanswered, and the program on the server that asked for the agent hangs. With it, a null
// answer makes libssh refuse the open (administratively prohibited).
void HopWorker::install_callbacks() {
  callbacks_ = {};
  callbacks_.userdata = this;
  callbacks_.channel_open_request_auth_agent_function = &HopWorker::on_agent_channel;
  ssh_callbacks_init(&callbacks_);
  ssh_set_callbacks(session_, &callbacks_);
}

void HopWorker::hold_forwarded_opens(std::function<void(HeldForwardedOpen)> handler) {
  forwarded_opens_.set_handler(std::move(handler));
}

std::expected<platform::UniqueFd, std::string> HopWorker::confirm_forwarded_open(std::uint64_t ticket) {
  ssh_message message = forwarded_opens_.release(ticket);
  if (message == nullptr) return std::unexpected(std::string("the channel open is no longer held"));
  ssh_channel channel = ssh_message_channel_request_open_reply_accept(message);
  ssh_message_free(message);
  if (channel == nullptr) return std::unexpected(libssh_error_text(session_));
  return adopt_channel(channel, next_channel_id(), false);
}

void HopWorker::refuse_forwarded_open(std::uint64_t ticket) {
  if (ssh_message message = forwarded_opens_.release(ticket)) {
    ssh_message_reply_default(message);
    ssh_message_free(message);
  }
}

ssh_channel HopWorker::on_agent_channel(ssh_session session, void* userdata) {
  auto* self = static_cast<HopWorker*>(userdata);
  if (!self->agent_handler_) return nullptr;  // refused: a jump host, or forwarding not turned on
  ssh_channel channel = ssh_channel_new(session);
  if (channel == nullptr) return nullptr;
  auto stream = self->adopt_channel(channel, next_channel_id(), false);
  if (!stream) return nullptr;  // the channel is freed already
  try {
    self->agent_handler_(std::move(*stream));
  } catch (const std::exception& e) {
    base::diag("builtin-ssh", self->label_ + ": agent channel: " + e.what());
  }
  return channel;
}

ssh_channel HopWorker::channel(std::uint64_t id) const {
  const auto it = relays_.find(id);
  return it == relays_.end() ? nullptr : it->second->channel();
}

ChannelReply HopWorker::channel_request(ssh_session session, std::uint64_t id, const std::function<int()>& attempt) {
  // Relays are pumped (and ended) only between jobs: the relay stays while this job waits.
  const auto reply = server_replies_.channel_request(session, attempt, [&] {
    const auto it = relays_.find(id);
    return it == relays_.end() || it->second->closed_by_server();
  });
  if (reply == ChannelReply::ServerQuiet) end_by_keepalive();
  return reply;
}

void HopWorker::run(std::stop_token stop) noexcept {
  install_callbacks();  // before the first job touches the session
  batched_socket_reads::attach(transport_fd_);  // this thread makes every libssh call of the session
  // After a failure the connection is over, but jobs keep being answered until the owner lets go.
  while (!stop.stop_requested()) {
    try {
      loop(stop);
    } catch (const std::exception& e) {
      base::diag("builtin-ssh", label_ + ": session worker failed: " + e.what());  // exit: catch
      end_connection({.reason = "session worker failed"});
    } catch (...) {
      base::diag("builtin-ssh", label_ + ": session worker failed");  // exit: catch
      end_connection({.reason = "session worker failed"});
    }
  }
  // Jobs still waiting must finish, or their callers would wait forever: the transport is shut, so
  // their libssh calls fail at once.
  interrupt();
  while (true) {
    std::deque<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) break;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job(session_);
  }
  batched_socket_reads::detach(transport_fd_);  // the session closes the socket after this thread ends
}

void HopWorker::run_jobs(ssh_session session) {
  std::deque<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job(session);
}

void HopWorker::job_failed(std::string_view reason) const {
  base::diag("builtin-ssh", label_ + ": a job on the session worker failed: " + std::string(reason));
}

void HopWorker::end_connection(HopEnd end) {
  {
    // Recorded before the relays end, so a user who reads a relay's end finds why.
    std::lock_guard lock(mutex_);
    if (!end_) end_ = std::move(end);
  }
  interrupt();
  batched_socket_reads::detach(transport_fd_);
  for (auto& [id, relay] : relays_) relay->abandon();
  relays_.clear();
}

void HopWorker::end_by_keepalive() {
  base::diag("builtin-ssh", label_ + ": Keepalive timeout");
  std::uint64_t interval = 0;
  {
    std::lock_guard lock(mutex_);
    interval = keepalive_interval_;
  }
  end_connection({.reason = "Keepalive timeout",
                  .by_keepalive = true,
                  .unanswered_keepalives = server_replies_.unanswered(),
                  .keepalive_interval_seconds = interval});
}

void HopWorker::loop(std::stop_token stop) {
  ssh_event event = ssh_event_new();
  std::unique_ptr<ssh_event_struct, decltype(&ssh_event_free)> event_owner(event, ssh_event_free);
  bool session_in_event = false;
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> fd_relays;
  while (!stop.stop_requested()) {
    // Jobs make their own libssh calls, which must not run under our event's poll context.
    if (session_in_event) {
      ssh_event_remove_session(event, session_);
      session_in_event = false;
    }
    run_jobs(session_);
    bool serving = false;
    std::uint64_t interval = 0;
    {
      std::lock_guard lock(mutex_);
      serving = serving_ && !end_;
      interval = keepalive_interval_;
      server_replies_.configure(interval, keepalive_count_max_);
    }
    // A job's blocking libssh call may have read channel data into libssh's buffers (a shell's first
    // output arrives with the reply to its request), or a channel open into its queue; no socket event
    // will announce either again, so they move now, before the worker sleeps.
    if (serving) serve_arrivals(session_);
    fds.assign({pollfd{wake_.get(), POLLIN, 0}});
    fd_relays.assign({0});
    if (serving) {
      // Output libssh could not hand to the kernel yet (a window adjust, requests) waits for the
      // socket to take it; nothing else would flush it while the server waits for it.
      const bool output_pending = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
      fds.push_back(pollfd{ssh_get_fd(session_), static_cast<short>(POLLIN | (output_pending ? POLLOUT : 0)), 0});
      fd_relays.push_back(0);
      for (const auto& [id, relay] : relays_) {
        if (const short events = relay->wanted_events()) {
          fds.push_back(pollfd{relay->fd(), events, 0});
          fd_relays.push_back(id);
        }
      }
    }
    // Bytes already read off the socket into the batch wake no poll either.
    const bool batched = serving && batched_socket_reads::pending(transport_fd_);
    int timeout = -1;
    if (serving && interval > 0) timeout = 1000;  // the keep-alive clock is checked once a second
    if (serving && relays_retry_soon()) timeout = kRetrySoonMs;
    if (serving && (batched || relays_have_buffered_input() || relays_can_send_now())) timeout = 0;
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    if (fds[0].revents != 0) drain_eventfd(wake_.get());
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if ((fds[i].revents & ~POLLOUT) == 0) continue;
      if (const auto it = relays_.find(fd_relays[i]); it != relays_.end()) it->second->local_ready();
    }
    if (!serving) continue;
    const auto now = std::chrono::steady_clock::now();
    if (fds[1].revents != 0 || batched) {
      if ((fds[1].revents & ~POLLOUT) != 0 || batched) {
        server_replies_.heard(now);
      }
      ssh_event_add_session(event, session_);
      session_in_event = true;
      // libssh takes 4 KiB per call: what the socket holds goes through now, batch after batch, not
      // one piece per trip round this loop, so each relay then passes on a large block at once
      // (bounded, for a fast sender and for a libssh that stops reading).
      bool failed = false;
      for (int round = 0; !failed && round < kMaxReadsPerTurn; ++round) {
        const bool had = batched_socket_reads::pending(transport_fd_);
        failed = ssh_event_dopoll(event, 0) == SSH_ERROR || !ssh_is_connected(session_);
        if (!had && !batched_socket_reads::pending(transport_fd_)) break;  // the socket had no more either
      }
      if (failed) {
        end_connection({.reason = libssh_error_text(session_)});
        continue;
      }
    }
    serve_arrivals(session_);
    if (!server_replies_.keep_alive(session_, now)) end_by_keepalive();
  }
  if (session_in_event) ssh_event_remove_session(event, session_);
}  // exit: stop

bool HopWorker::relays_can_send_now() const {
  return std::ranges::any_of(relays_, [](const auto& entry) { return entry.second->can_send_now(); });
}

bool HopWorker::relays_retry_soon() const {
  return std::ranges::any_of(relays_, [](const auto& entry) { return entry.second->send_retry_soon(); });
}

bool HopWorker::relays_have_buffered_input() const {
  for (const auto& [id, relay] : relays_) {
    if (relay->has_buffered_input()) return true;
  }
  return false;
}

void HopWorker::serve_arrivals(ssh_session session) {
  // Relays and the open queue each may read packets for the other: both are served until neither
  // takes anything more.
  do pump_relays(session);
  while (forwarded_opens_.take_queued(session));
}

void HopWorker::pump_relays(ssh_session) {
  for (auto it = relays_.begin(); it != relays_.end();) {
    if (it->second->pump()) {
      ++it;
    } else {
      it = relays_.erase(it);
    }
  }
}

}  // namespace bq::connection_backend
