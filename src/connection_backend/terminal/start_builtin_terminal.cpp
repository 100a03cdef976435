/*
 * Starts a pane's SSH session on a thread of the shared registry and gives the pane a program
 * object to drive it. The starter resolves the host and the home directory first and turns a
 * failure into a refusal with a text and a screen. start_builtin_terminal then fills a task,
 * registers its queue for a token and starts the thread. Pane and thread share that task: input
 * goes through its queue, while end() retires it, requests its stop and closes its registry entry.
 */
#include "connection_backend/terminal/start_builtin_terminal.hpp"

#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/terminal/failure_screen.hpp"
#include "connection_backend/terminal/builtin_terminal_session.hpp"
#include "platform/home.hpp"
#include "settings/api.hpp"

namespace bq::connection_backend {

namespace {

// The pane's side of its session: input and resizes go to the session's queue, the end closes the
// session's own registry entry (never a later one of the same pane).
class BuiltinTerminalPane final : public panes::PaneProgram {
public:
  BuiltinTerminalPane(std::shared_ptr<BuiltinTerminalTask> task, std::shared_ptr<BuiltinTerminals> registry)
      : task_(std::move(task)), registry_(std::move(registry)) {}
  // Dropping the program ends the session too, so after an explicit end() the same steps run a
  // second time.
  ~BuiltinTerminalPane() override { end(); }
  // A copy's destructor would end the session that the other object still drives.
  BuiltinTerminalPane(const BuiltinTerminalPane&) = delete;
  BuiltinTerminalPane& operator=(const BuiltinTerminalPane&) = delete;

  panes::WriteResult write(std::string bytes) override {
    switch (task_->queue->push(TerminalInput{std::move(bytes)})) {
      case TerminalQueue::Pushed::Queued: return panes::WriteResult::Queued;
      case TerminalQueue::Pushed::Full: return panes::WriteResult::Full;
      case TerminalQueue::Pushed::Closed: break;
    }
    return panes::WriteResult::Ended;
  }
  bool resize(platform::PtySize size) override {
    // A full queue and a closed one both give false here; write() is the call that tells them
    // apart.
    return task_->queue->push(TerminalResize{size.cols, size.rows}) == TerminalQueue::Pushed::Queued;
  }
  void end() override {
    task_->retire();
    task_->stop.request_stop();  // a connection attempt or a waiting prompt gives up at once
    close_builtin_terminal(*registry_, task_->pane_id, task_->token);
  }
  bool running() const override { return !task_->ended; }

private:
  // The thread's lambda holds its own reference, so the task lives until both sides have let go.
  std::shared_ptr<BuiltinTerminalTask> task_;
  std::shared_ptr<BuiltinTerminals> registry_;  // owns the session's thread; held here, never by the session
};

// True when the host forwards the agent or there are no settings to ask; otherwise only when the
// chosen backend is System.
bool uses_agent(const settings::SettingsState* settings, const ResolvedSshHost& host) {
  if (host.forward_agent || settings == nullptr) return true;
  return settings->read([](const settings::AppSettings& s) { return s.agent_backend; }) == settings::AgentBackend::System;
}

}  // namespace

std::expected<std::unique_ptr<panes::PaneProgram>, std::string> start_builtin_terminal(
    const BuiltinTerminalShared& shared, const panes::BuiltinPaneStart& pane, ResolvedSshHost host,
    std::filesystem::path default_known_hosts) {
  // Has to come before insert(): it names no token, so afterwards it could hit the new session
  // under the same pane id.
  close_builtin_terminal(*shared.terminals, pane.pane_id);
  auto task = std::make_shared<BuiltinTerminalTask>();
  task->pane_id = pane.pane_id;
  task->cols = pane.cols;
  task->rows = pane.rows;
  task->default_known_hosts = std::move(default_known_hosts);
  task->events = pane.events;
  task->broker = shared.broker;
  task->settings = shared.settings;
  task->transform = shared.transform;
  task->name_lookup = shared.name_lookup;
  task->log = pane.log;
  task->statuses = pane.statuses;
  task->queue = std::make_shared<TerminalQueue>();
  // A plain pointer, because a shared one would let the session keep alive the registry that owns
  // its thread.
  task->registry = shared.terminals.get();
  // Worked out before `host` is moved into the task on the next line.
  const bool agent = uses_agent(shared.settings.get(), host);
  task->host = std::move(host);
  // Set before the program and the thread exist, since end() closes the entry by this token.
  task->token = shared.terminals->insert(pane.pane_id, task->queue, agent);
  // Built ahead of the thread, so that a failed start destroys it on return and thereby runs
  // end().
  auto program = std::make_unique<BuiltinTerminalPane>(task, shared.terminals);
  if (!shared.terminals->session_threads().start("builtin-ssh", [task](std::stop_token stop) {
        run_builtin_terminal(*task, std::move(stop));
      })) {
    return std::unexpected(std::string("failed to spawn thread"));  // the program's end unregisters
  }
  return program;
}

panes::BuiltinPaneStarter builtin_terminal_starter(BuiltinTerminalShared shared) {
  // Captured by value: the starter keeps the shared objects alive and can be called for one pane
  // after another.
  return [shared](panes::BuiltinPaneStart pane) -> std::expected<std::unique_ptr<panes::PaneProgram>, panes::BuiltinStartRefusal> {
    auto refused = [](const SshError& error) {
      return std::unexpected(panes::BuiltinStartRefusal{error.explained(), failure_screen(error)});
    };
    // The empty NameLookup keeps lookups off the calling thread; the session gets the real one
    // through its task.
    auto host = resolve_ssh_host_record(pane.host, NameLookup{});
    if (!host) return refused(host.error());
    auto home = platform::home_dir();
    // home_dir() and start_builtin_terminal() fail with plain text, which is wrapped as an
    // Internal error to fit `refused`.
    if (!home) return refused(SshError::make(SshErrorKind::Internal, home.error()));
    auto program = start_builtin_terminal(shared, pane, std::move(*host), *home / ".ssh" / "known_hosts");
    if (!program) return refused(SshError::make(SshErrorKind::Internal, program.error()));
    return std::move(*program);
  };
}

}  // namespace bq::connection_backend
