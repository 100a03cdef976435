// The pane thread ends only in these ways:
//   exit: end() was called (pane closed, reset, shrunk away or replaced), or the threads' owner asked
//         its threads to stop: hang-up, then the thread ends;
//   exit: an exception escaped the loop: one diagnostic line, hang-up, then the thread ends.
// The program's own exit and the end of its output change the pane's status but not the thread, which
// keeps the (unreaped) program and the terminal until end(), so that everything left on the terminal
// can still be found and ended then.
#include "panes/local_pane.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "bridge/sinks.hpp"
#include "json/api.hpp"
#include "lib/guarded_run.hpp"
#include "panes/output_stage.hpp"
#include "panes/pending_input.hpp"

namespace bq::panes {
namespace {

using std::chrono::milliseconds;

// While the page has no room for more output, the thread looks again this often (and keeps writing input).
constexpr int kRoomRetryMs = 5;
// Under a steady stream (a batch of at least kBusyBytes went out less than kBusyWindow ago) a small
// batch waits up to kMergeWindow for more output, so a flood travels in few large frames; an echo or
// a prompt, however quickly typed, does not wait at all.
constexpr auto kBusyWindow = std::chrono::milliseconds(4);
constexpr std::size_t kBusyBytes = 2048;
constexpr auto kMergeWindow = std::chrono::milliseconds(2);

// The most one read takes from the terminal, whatever the read size (a terminal holds about 4 KiB).
constexpr std::size_t kReadBuffer = 64 * 1024;

// Whether the terminal has output waiting right now.
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

struct LocalPane::Core final : PaneReporter {
  Core(LocalPaneStart s, platform::Pty p, std::shared_ptr<StatusBoard> st, bridge::EventSink& ev)
      : pane_id(s.pane_id), events(ev), statuses(std::move(st)), pty(std::move(p)), log(std::move(s.log)),
        read_size(s.read_size), transform(std::move(s.transform)),
        size(std::make_shared<PaneSizeCell>(terminal_transform::PaneSize{s.size.cols, s.size.rows})),
        master(pty.master_fd()) {}

  const std::uint8_t pane_id;
  bridge::EventSink& events;
  const std::shared_ptr<StatusBoard> statuses;
  platform::Pty pty;  // touched only by the pane thread once it runs
  const std::shared_ptr<PaneLog> log;
  const std::size_t read_size;
  const std::shared_ptr<const terminal_transform::TransformSettingsCell> transform;
  const std::shared_ptr<PaneSizeCell> size;  // written at each resize, read by the transformer
  platform::UniqueFd wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  // The terminal's controlling side (non-blocking). Other threads may write input to it while holding
  // inbox_mutex and while `master_open`: the thread closes it only after clearing that flag.
  const int master;

  // What the commands hand to the thread.
  std::mutex inbox_mutex;
  std::string inbox;
  std::size_t queued = 0;  // input bytes not yet written (inbox and the thread's own buffer)
  bool refusing = false;  // input was refused; more is refused until `queued` is back to 0
  bool master_open = true;  // input may go straight to `master` (when nothing waits before it)
  std::optional<platform::PtySize> new_size;
  bool stop = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> thread_ended{false};
  // The last output read ends in a password prompt (written by the pane thread after every chunk).
  std::atomic<bool> prompt_showing{false};

  // Reports are made under this lock and only while the pane is current; end() takes it to retire.
  std::mutex report_mutex;
  bool retired = false;

  void signal_wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  }

  void retire() {
    std::lock_guard lock(report_mutex);
    retired = true;
  }

  // The pane is let go: nothing more is reported, and the thread hangs up and ends.
  void request_end() {
    retire();
    stopping = true;
    {
      std::lock_guard lock(inbox_mutex);
      stop = true;
    }
    signal_wake();
  }

  template <class F>
  void report(F&& f) {
    std::lock_guard lock(report_mutex);
    if (!retired) f();
  }

  // PaneReporter
  void password_prompt(const PromptChange& change) override {
    report([&] {
      events.emit("password-prompt", json::to_json(PasswordPromptPayload{pane_id, change.matched, change.matched_text}));
    });
  }
  void connected() override {
    report([&] { statuses->set(pane_id, PaneStatus::Connected, &events); });
  }
  void log_incomplete(const LogLoss& loss) override {
    report([&] { emit_log_incomplete(events, pane_id, loss); });
  }
  void output(const OutputPiece& batch) override {
    // Flow control: while the page is behind, wait here (the reader stops, the kernel stops the program).
    while (!events.wait_for_output_room(pane_id, milliseconds(50))) {
      if (stopping.load()) return;
    }
    report([&] {
      events.emit_pty_output(pane_id, batch.clear_screen, batch.has_visible_content, std::as_bytes(std::span(batch.data)));
    });
  }

  void program_exited() {
    report([&] {
      statuses->change_if(pane_id, [](PaneStatus s) { return s == PaneStatus::Connecting || s == PaneStatus::Connected; },
                          PaneStatus::Disconnected, events);
    });
  }
  void output_ended() {
    report([&] { statuses->change_if(pane_id, [](PaneStatus) { return true; }, PaneStatus::Disconnected, events); });
  }

  void run(std::stop_token owner_stop) noexcept {
    {
      const std::stop_callback on_owner_stop(owner_stop, [this] { request_end(); });
      lib::guarded_run("pane", fmt::format("pane {}", pane_id), [this] { loop(); });
    }
    retire();
    {
      std::lock_guard lock(inbox_mutex);  // no writer is inside `master` from here on
      master_open = false;
    }
    // Nothing may leave the thread: an exception here would end the whole program.
    lib::guarded_run("pane", fmt::format("pane {}: hang-up", pane_id), [this] {
      pty.hang_up(kHangUpGrace);
      if (log) log->flush();
    });
    thread_ended = true;
  }

  void loop();
};

void LocalPane::Core::loop() {
  OutputStage stage(*this, log, transform, size);
  std::vector<char> buf(std::max(read_size, kReadBuffer));
  PendingInput out;  // input taken from the inbox, not yet accepted by the terminal
  bool output_open = true;
  bool exited = false;
  bool flush_due = false;
  auto last_flush = std::chrono::steady_clock::time_point{};
  std::size_t last_flush_bytes = 0;
  auto merge_until = std::chrono::steady_clock::time_point{};  // a waiting batch goes out then at the latest
  bool merging = false;

  const auto write_input = [&] {
    const std::size_t written = out.write_to(master);
    if (written == 0) return;
    std::lock_guard lock(inbox_mutex);
    queued -= written;
  };

  while (true) {
    {
      std::lock_guard lock(inbox_mutex);
      if (stop) return;  // exit: end() was called
      if (output_open) out.add(inbox);
      else queued = 0;  // nobody will read it any more
      master_open = master_open && output_open;
      inbox.clear();
      if (new_size) {
        size->store({new_size->cols, new_size->rows});
        (void)pty.resize(*new_size);  // a failed resize changes nothing visible; the next one may work
        new_size.reset();
      }
    }
    if (!out.empty()) write_input();

    const auto now = std::chrono::steady_clock::now();
    if (stage.pending() && flush_due && (stage.full() || now >= merge_until) &&
        events.wait_for_output_room(pane_id, milliseconds(0))) {
      last_flush_bytes = stage.pending_bytes();
      stage.flush();
      flush_due = false;
      last_flush = now;
      merging = false;
      merge_until = {};
    }

    std::array<pollfd, 3> fds{};
    fds[0] = {wake.get(), POLLIN, 0};
    const short master_events = static_cast<short>((output_open && !stage.full() ? POLLIN : 0) |
                                                   (output_open && !out.empty() ? POLLOUT : 0));
    fds[1] = {master_events != 0 ? master : -1, master_events, 0};
    fds[2] = {exited ? -1 : pty.child().pidfd(), POLLIN, 0};
    int timeout = -1;
    if (stage.pending()) {
      timeout = kRoomRetryMs;
      if (now < merge_until) {
        const auto left = std::chrono::ceil<milliseconds>(merge_until - now).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, kRoomRetryMs));
      }
    }
    if (timeout < 0 && log) log->flush();  // idle: the log file catches up
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(fmt::format("poll: {}", base::errno_text(errno)));
    }

    if (fds[0].revents != 0) {
      std::uint64_t count;
      (void)!::read(wake.get(), &count, sizeof count);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // A burst of reads up to one full batch. Each read takes whatever the terminal holds, up to
      // what the batch has room for, and the stage gets it in chunks of the read size: the setting
      // keeps its meaning (the unit of prompt detection, logging and transforming) while a flood costs
      // one system call per terminal buffer instead of one per chunk.
      std::size_t taken = 0;
      bool dry = false;
      while (output_open && !stage.full() && taken < OutputStage::kMaxBatch) {
        const std::size_t room = OutputStage::kMaxBatch - std::min(OutputStage::kMaxBatch, stage.pending_bytes());
        const auto n = ::read(master, buf.data(), std::clamp(room, read_size, buf.size()));
        if (n > 0) {
          const std::string_view got(buf.data(), static_cast<std::size_t>(n));
          for (std::size_t at = 0; at < got.size(); at += read_size) stage.feed(got.substr(at, read_size));
          prompt_showing = stage.prompt_showing();
          taken += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
          dry = true;
          break;
        }
        // End of output: EIO once nothing has the terminal open any more.
        output_open = false;
        prompt_showing = false;
        stage.flush();
        output_ended();
        out.clear();
        std::lock_guard lock(inbox_mutex);
        queued = 0;
      }
      if (output_open && stage.full()) {
        flush_due = true;
      } else if (output_open && (dry || !readable_now(master))) {
        // Nothing more for now, whether a read said so or the burst ended on its size with the
        // terminal empty: send what was gathered, or wait a moment when busy. Never hold it for
        // output that may not come.
        flush_due = true;
        if (!merging && last_flush_bytes >= kBusyBytes && std::chrono::steady_clock::now() - last_flush < kBusyWindow) {
          merging = true;
          merge_until = std::chrono::steady_clock::now() + kMergeWindow;
        }
      }
    }
    if (fds[1].revents & POLLOUT) write_input();
    if (fds[2].revents != 0) {
      exited = true;  // not reaped: the session id stays ours until the hang-up
      program_exited();
    }
  }
}

std::expected<std::unique_ptr<LocalPane>, std::string> LocalPane::start(LocalPaneStart start,
                                                                       std::shared_ptr<StatusBoard> statuses,
                                                                       bridge::EventSink& events,
                                                                       lib::OwnedThreads& threads) {
  start.read_size = std::clamp<std::size_t>(start.read_size, 1, 65536);
  auto pty = platform::Pty::spawn(start.program, start.size);
  if (!pty) return std::unexpected(pty.error());
  auto core = std::make_shared<Core>(std::move(start), std::move(*pty), std::move(statuses), events);
  if (!core->wake) return std::unexpected("eventfd: cannot create the pane's wake-up");
  if (!threads.start("pane", [core](std::stop_token stop) { core->run(std::move(stop)); })) {
    return std::unexpected(std::string("failed to spawn thread"));  // the Pty hangs up as it goes
  }
  return std::unique_ptr<LocalPane>(new LocalPane(std::move(core)));
}

LocalPane::~LocalPane() { end(); }

WriteResult LocalPane::write(std::string bytes) {
  auto& c = *core_;
  if (c.thread_ended) return WriteResult::Ended;
  {
    std::lock_guard lock(c.inbox_mutex);
    if (c.stop) return WriteResult::Ended;
    if (c.queued == 0) c.refusing = false;
    if (c.refusing || c.queued + bytes.size() > kMaxQueuedInput) {
      c.refusing = true;
      return WriteResult::Full;
    }
    // A keystroke with nothing queued before it (no input, no resize) goes into the terminal here and
    // now: the pane's thread need not wake for it, and it overtakes nothing. What the terminal does
    // not take now waits in the queue behind it as usual.
    std::size_t done = 0;
    if (c.queued == 0 && !c.new_size && c.master_open) {
      done = write_now(c.master, bytes);
      if (done == bytes.size()) return WriteResult::Queued;
    }
    c.queued += bytes.size() - done;
    c.inbox.append(bytes, done);
  }
  c.signal_wake();
  return WriteResult::Queued;
}

bool LocalPane::write_at_password_prompt(std::string_view bytes) {
  if (!core_->prompt_showing) return false;
  return write(std::string(bytes)) == WriteResult::Queued;
}

bool LocalPane::resize(platform::PtySize size) {
  auto& c = *core_;
  if (c.thread_ended) return false;
  {
    std::lock_guard lock(c.inbox_mutex);
    if (c.stop) return false;
    c.new_size = size;
  }
  c.signal_wake();
  return true;
}

bool LocalPane::running() const { return !core_->thread_ended; }

void LocalPane::end() { core_->request_end(); }  // from here on nothing is reported under this pane id

}  // namespace bq::panes
