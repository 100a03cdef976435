/*
 * Registers the ~/.ssh commands in the command table and adapts each to a typed function of this
 * area. A handler unpacks its arguments, calls the function and turns the result into JSON or a
 * failure message; the work itself is done in the functions called. Functions that write under
 * ~/.ssh also receive the shared SshWatcher, so that their own changes stay silent, while the
 * lookups take no watcher. Commands that share the shape "one input record, one watcher" go
 * through the local `edit` helper, and the others are spelled out because their arguments or
 * answers differ.
 */
#include "ssh_hosts/commands.hpp"

#include "bridge/sinks.hpp"
#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "platform/home.hpp"
#include "settings/api.hpp"
#include "ssh_hosts/alias_split.hpp"
#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/config_repairs.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_lookups.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "ssh_hosts/input_records.hpp"
#include "ssh_hosts/key_files.hpp"
#include "ssh_hosts/key_generation.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "ssh_hosts/ssh_watcher.hpp"
#include "ssh_hosts/startup_requirements.hpp"

namespace bq::ssh_hosts {
namespace {

// The application's ~/.ssh watcher, which an edit keeps silent while it writes.
SshWatcher* watcher_of(const lib::CallContext& ctx) { return ctx.shared_state<SshWatcher>().get(); }

}  // namespace

// The table keeps the handlers after this function returns, so they must not capture its locals by
// reference. The list just before a handler names what it takes from the context: "settingsState"
// for the one that calls ctx.state, "app" for the two that use ctx.events() or ctx.app().
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::record_reader;
  t.add({"check_startup_requirements", Mode::Sync, {}, {"settingsState"},
         [](const lib::Args&, lib::CallContext& ctx) -> lib::CommandResult {
           // Only the settings are read under the lock; the probes run after it is released.
           const bool builtin_only = ctx.state<settings::SettingsState>().read([](const settings::AppSettings& s) {
             // Both halves must hold before the ssh probe is dropped. With the built-in terminal
             // but a file transfer backend other than BuiltinSftp, builtin_only is false and ssh
             // is still probed. The transfer setting is compared after file_transfer_backend_of
             // has mapped it, not as stored.
             return s.terminal_backend == settings::TerminalBackend::Builtin && settings::file_transfer_backend_of(s.file_transfer_backend) == settings::FileTransferBackend::BuiltinSftp;
           });
           return json::to_json(check_startup_requirements({.probe_ssh = !builtin_only}));
         }});

  t.add({"get_session_hosts", Mode::Sync, {}, {},
         [](const lib::Args&, lib::CallContext&) -> lib::CommandResult { return json::to_json(get_ssh_hosts()); }});
  t.add({"get_session_tree_notes", Mode::Sync, {}, {},
         [](const lib::Args&, lib::CallContext&) -> lib::CommandResult { return json::to_json(get_ssh_tree_notes()); }});
  t.add({"get_proxy_jump_hosts", Mode::Sync, {}, {},
         [](const lib::Args&, lib::CallContext&) -> lib::CommandResult { return json::to_json(get_proxy_jump_hosts()); }});
  t.add({"get_ssh_host_details", Mode::Sync, {{"input", A::Record, record_reader<GetSshHostDetailsInput>()}}, {},
         [](const lib::Args& a, lib::CallContext&) -> lib::CommandResult {
           // The lookup can fail, so its error is answered before the value is dereferenced; the
           // handlers below that return data follow the same pattern.
           auto details = get_ssh_host_details(a.record<GetSshHostDetailsInput>("input").alias);
           if (!details) return lib::fail(details.error());
           return json::to_json(*details);
         }});
  // The edits of the tree: each answers null or its message.
  const auto edit = [&t]<class Input>(std::string_view name, auto (*body)(const Input&, SshWatcher*)) {
    // Input is deduced from the function pointer passed in, so the record reader and the type the
    // body expects cannot drift apart. The helper holds `t` by reference, which is fine because it
    // is only called within register_commands.
    t.add({name, Mode::Sync, {{"input", A::Record, record_reader<Input>()}}, {},
           [body](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
             // `body` is captured by value: the handler runs long after the helper's parameter is
             // gone. The watcher is fetched anew on each call rather than at registration.
             return lib::from(body(a.record<Input>("input"), watcher_of(ctx)));
           }});
  };
  edit("add_session_host", &add_ssh_host);
  edit("update_session_host", &update_ssh_host);
  edit("delete_session_host", &delete_ssh_host);
  // Registered by hand because it takes two plain arguments instead of an input record. sourceFile
  // may be null, which opt_text passes on as an absent value.
  t.add({"split_session_host_alias", Mode::Sync, {{"rawHostLine", A::Text}, {"sourceFile", A::TextOrNull}}, {},
         [](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
           return lib::from(split_ssh_host_alias(a.text("rawHostLine"), a.opt_text("sourceFile"), watcher_of(ctx)));
         }});
  edit("add_session_folder", &add_session_folder);
  edit("rename_session_folder", &rename_session_folder);
  edit("delete_session_folder", &delete_session_folder);
  edit("reorder_session_items", &reorder_session_items);
  t.add({"inspect_ssh_config_integrity", Mode::Sync, {}, {},
         [](const lib::Args&, lib::CallContext&) -> lib::CommandResult {
           // The home directory is resolved per call and handed down, so the inspection itself
           // takes it as a parameter; without a home there is nothing to inspect and the command
           // fails with the reason.
           auto home = platform::home_dir();
           if (!home) return lib::fail(home.error());
           auto candidates = inspect_ssh_config_integrity(*home);
           if (!candidates) return lib::fail(candidates.error());
           return json::to_json(*candidates);
         }});
  // Takes the ids of repair candidates, not the candidates themselves, so the page sends back only
  // short texts. "app" is listed because the handler emits an event.
  t.add({"apply_ssh_config_repairs", Mode::Sync, {{"candidateIds", A::TextList}}, {"app"},
         [](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
           auto home = platform::home_dir();
           if (!home) return lib::fail(home.error());
           // A failure returns here, before the event below, so listeners are not told to reload
           // after a repair that reported an error.
           if (auto applied = apply_ssh_config_repairs(*home, a.texts("candidateIds"), watcher_of(ctx)); !applied) {
             return lib::fail(applied.error());
           }
           ctx.events().emit("ssh-config-reload-requested", Json(nullptr));  // after success only
           return lib::ok_null();
         }});

  t.add({"generate_ssh_key", Mode::Sync, {{"input", A::Record, record_reader<GenerateSshKeyInput>()}}, {},
         [](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
           return lib::from(generate_ssh_key(a.record<GenerateSshKeyInput>("input"), watcher_of(ctx)));
         }});
  // This lookup and the public key one below take a bare path as text and get no watcher, unlike
  // generate_ssh_key and move_identity_files.
  t.add({"check_existing_ssh_key_files", Mode::Sync, {{"keyPath", A::Text}}, {},
         [](const lib::Args& a, lib::CallContext&) -> lib::CommandResult {
           auto found = check_existing_ssh_key_files(a.text("keyPath"));
           if (!found) return lib::fail(found.error());
           return Json(*found);
         }});
  t.add({"get_ssh_public_key", Mode::Sync, {{"keyPath", A::Text}}, {},
         [](const lib::Args& a, lib::CallContext&) -> lib::CommandResult {
           return lib::from(get_ssh_public_key(a.text("keyPath")));
         }});
  t.add({"get_movable_key_files", Mode::Sync, {{"input", A::Record, record_reader<GetMovableKeyFilesInput>()}}, {},
         [](const lib::Args& a, lib::CallContext&) -> lib::CommandResult {
           auto files = get_movable_key_files(a.record<GetMovableKeyFilesInput>("input"));
           if (!files) return lib::fail(files.error());
           return json::to_json(*files);
         }});
  t.add({"move_identity_files", Mode::Sync, {{"input", A::Record, record_reader<MoveIdentityFilesInput>()}}, {},
         [](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
           return lib::from(move_identity_files(a.record<MoveIdentityFilesInput>("input"), watcher_of(ctx)));
         }});
  // The only command here registered as Async; the rest are Sync. It needs the application handle,
  // which is why "app" is listed.
  t.add({"pick_ssh_key_file", Mode::Async, {{"input", A::Record, record_reader<PickSshKeyFileInput>()}}, {"app"},
         [](const lib::Args& a, lib::CallContext& ctx) -> lib::CommandResult {
           const auto chosen = pick_ssh_key_file(ctx.app(), a.record<PickSshKeyFileInput>("input").initial_dir);
           // There are three outcomes to keep apart: an error, no file chosen, and a chosen path.
           // The error is wrapped as Json by hand here instead of through lib::fail.
           if (!chosen) return std::unexpected(Json(chosen.error()));
           // The outer layer is known to hold a value at this point; the inner one is empty when
           // no file was chosen, which is answered as null and not as a failure.
           return *chosen ? Json(**chosen) : Json(nullptr);
         }});
}

}  // namespace bq::ssh_hosts
