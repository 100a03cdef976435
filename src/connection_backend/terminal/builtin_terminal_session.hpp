#pragma once
// One built-in SSH terminal session: the task of one pane. It connects through the route (jump hosts
// included), opens a shell on a pseudo-terminal and relays until the shell or the pane ends; the pane
// sees it through `pane-status` and `pty-output`, and a failure as a line on its screen.
//
// Ended (pane closed, reset or replaced), the session reports nothing more under its pane id and ends
// at once wherever it is: connecting, waiting for a prompt (which is withdrawn), or relaying.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/terminal/builtin_terminals.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "lib/owned_threads.hpp"
#include "panes/api.hpp"

namespace bq::bridge {
struct EventSink;
}
namespace bq::settings {
class SettingsState;
}

namespace bq::connection_backend {

struct BuiltinTerminalTask final : panes::PaneReporter {
  std::uint8_t pane_id = 0;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  ResolvedSshHost host;
  std::filesystem::path default_known_hosts;
  bridge::EventSink* events = nullptr;
  std::shared_ptr<PromptBroker> broker;
  std::shared_ptr<settings::SettingsState> settings;
  std::shared_ptr<const terminal_transform::TransformSettingsCell> transform;  // the replace rules
  NameLookup name_lookup;  // for a host whose canonical name is still to be looked up
  std::shared_ptr<panes::PaneLog> log;
  std::shared_ptr<panes::StatusBoard> statuses;
  std::shared_ptr<TerminalQueue> queue;
  BuiltinTerminals* registry = nullptr;  // owns the task's thread, so it outlives it
  std::uint64_t token = 0;  // of the registry entry made for this task

  std::stop_source stop;  // the pane went away: connecting, prompts and output waits give up
  std::atomic<bool> ended{false};
  // The session's own threads (forwarded connections, agent streams, target connects): asked to stop
  // and joined when the session ends, after its connection has gone.
  lib::OwnedThreads helpers;
  // The forward refusals the pane was told of (listener and reason); the session's thread only.
  std::set<std::string> forward_refusals_shown;

  // Nothing is reported under the pane id once the pane has let the session go.
  void retire();
  template <class F>
  void report(F&& f) {
    std::lock_guard lock(report_mutex_);
    if (!retired_) std::forward<F>(f)();
  }
  void set_status(panes::PaneStatus status);
  // A line of our own on the pane's screen.
  void show(std::string_view text);

  // PaneReporter: the output stage's batches; a built-in pane has no prompt detection, and its
  // status comes from the session, not from the first visible byte.
  void password_prompt(const panes::PromptChange&) override {}
  void connected() override {}
  void log_incomplete(const panes::LogLoss& loss) override;
  void output(const panes::OutputPiece& batch) override;

private:
  std::mutex report_mutex_;
  bool retired_ = false;
};

// The task body: status, the session, its failure on the screen, its helper threads joined and its
// own registry entry removed. `owner_stop` (the registry's stop) ends it as the pane's end would.
void run_builtin_terminal(BuiltinTerminalTask& task, std::stop_token owner_stop) noexcept;
// Connects, sets up and relays to the end; the error of the step that failed.
[[nodiscard]] std::expected<void, SshError> run_builtin_ssh_session(BuiltinTerminalTask& task);

// {channel, "SSHチャネル通信に失敗しました", the library's text}.
SshError channel_io_error(const SshError& error);

}  // namespace bq::connection_backend
