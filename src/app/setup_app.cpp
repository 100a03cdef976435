#include "app/setup_app.hpp"

#include "app/safe_boot.hpp"
#include "assistant/api.hpp"
#include "base/interface_language.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/sftp/api.hpp"
#include "connection_backend/terminal/api.hpp"
#include "filer/api.hpp"
#include "panes/api.hpp"
#include "platform/home.hpp"
#include "platform/paths.hpp"
#include "platform/stale_temporaries.hpp"
#include "settings/api.hpp"
#include "ssh_hosts/api.hpp"
#include "terminal_transform/api.hpp"
#include "transfer/api.hpp"

namespace bq::app {
namespace {

// A save that was killed before its rename leaves its temporary file beside the target; those of
// earlier runs go at start. Holding the single-instance lock, no other copy of ours saves here, and
// a save is written and renamed within moments: every temporary not written in the last few seconds
// (a copy on another machine sharing this home may be saving this instant) was left by a kill.
// Without the lock only those older than any save can take.
void remove_stale_temporaries(bool sole_copy) {
  const std::chrono::seconds stale = sole_copy ? std::chrono::seconds(5) : std::chrono::minutes(10);
  if (const auto config = platform::app_config_dir()) (void)platform::remove_stale_temporaries(*config, stale);
  if (const auto home = platform::home_dir()) (void)platform::remove_stale_temporaries(*home / ".ssh", stale);
}

}  // namespace

void setup_app(lib::AppContext& context, const StartOptions& options) {
  auto& states = context.states;
  // Safe boot first: nothing stored may be read before it is cleared.
  const bool safe_boot = options.safe_boot;
  set_safe_boot_flag(safe_boot);
  if (safe_boot) (void)clear_persistent_data();
  remove_stale_temporaries(options.sole_copy);

  auto prefs = std::make_shared<panes::SavePrefs>();
  prefs->last_save_dir = panes::load_save_prefs();
  states.put(std::move(prefs));
  states.put(std::make_shared<panes::AppState>(), {"state"});

  auto start = settings::read_settings_at_start(safe_boot, options.api_key);
  auto settings_state = std::make_shared<settings::SettingsState>(std::move(start.settings));
  if (start.unreadable_file) settings_state->mark_unreadable_file();
  states.put(settings_state, {"settingsState"});
  // save_settings puts a record in force at once; this writes it to the file and the keyring.
  states.put(std::make_shared<settings::SettingsWriter>(settings_state));
  // Every pane's output transformer reads the replace rules from this cell, compiled once per change.
  states.put(terminal_transform::follow_settings(*settings_state));
  // The backend words its messages in the interface language in force.
  settings_state->subscribe([](const settings::AppSettings& s) {
    base::set_interface_language(base::language_of_setting(s.language));
  });

  // The assistant's requests in flight, which Stop and a newer completion end.
  states.put(std::make_shared<assistant::ActiveRequests>());

  auto broker = std::make_shared<connection_backend::PromptBroker>();
  states.put(broker, {"promptBroker", "broker"});
  auto terminals = std::make_shared<connection_backend::BuiltinTerminals>();
  states.put(terminals, {"builtinTerminals"});
  // The pane commands start built-in SSH panes through this.
  states.put(std::make_shared<panes::BuiltinPanes>(connection_backend::builtin_terminal_starter(
      {terminals, broker, settings_state, states.get<terminal_transform::TransformSettingsCell>()})));
  auto builtin_sftp = std::make_shared<connection_backend::BuiltinSftp>();
  states.put(builtin_sftp, {"builtinSftp"});
  // Transfers: the pane's scp processes, its external SFTP connections, the progress events' pace.
  auto transfers = std::make_shared<transfer::TransferRegistry>();
  states.put(transfers);
  auto external_sftp = std::make_shared<transfer::ExternalSftpConnections>();
  states.put(external_sftp);
  states.put(std::make_shared<transfer::ProgressThrottle>());
  // Partial files that killed transfers of earlier runs left on this machine, removed from a folder
  // when a transfer next writes into it.
  states.put(std::make_shared<transfer::LocalPartials>());
  // What each pane's account lets the OpenSSH routes do beyond SFTP, learnt once per pane and host.
  auto shell_facts = std::make_shared<transfer::RemoteShellFacts>();
  states.put(shell_facts);
  // Temporaries a dead connection left on a server, removed at the next connection to that host.
  const auto config_dir = platform::app_config_dir();
  states.put(std::make_shared<transfer::RemoteLeftovers>(config_dir ? *config_dir / "remote-temporaries.json"
                                                                     : std::filesystem::path()));
  // A file pane's work stops at once and its SFTP connections go with the pane.
  auto closes = std::make_shared<panes::PaneCloseListeners>();
  closes->add([builtin_sftp, transfers](std::uint32_t pane) {
    transfer::stop_pane_transfers(builtin_sftp->cancel_flags, *transfers, pane);
  });
  closes->add([external_sftp](std::uint32_t pane) { external_sftp->remove(pane); });
  closes->add([shell_facts](std::uint32_t pane) { shell_facts->forget(pane); });
  closes->add([builtin_sftp](std::uint32_t pane) { builtin_sftp->sessions.close_in_background(pane); });
  states.put(std::move(closes));
  // Opened files: the registry, also the upload's check that a copy is one of ours; the directory is
  // emptied of copies with nothing unsent and watched for saves.
  auto opened = std::make_shared<filer::OpenFileWatcher>();
  filer::start_open_file_watcher(*opened, context.events);
  states.put(std::shared_ptr<transfer::OpenedCopies>(opened));
  states.put(std::move(opened));

  // Outside edits of ~/.ssh config files are announced to the page; without a home there is no watch.
  auto ssh_watcher = std::make_shared<ssh_hosts::SshWatcher>();
  if (const auto home = platform::home_dir()) {
    auto* events = context.events;
    ssh_watcher->start(*home / ".ssh", [events] {
      if (events != nullptr) events->emit("ssh-config-changed", Json(nullptr));
    });
  }
  states.put(std::move(ssh_watcher));
}

}  // namespace bq::app
